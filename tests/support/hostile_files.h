// Test helper: audio files that a damaged or crafted collection can hold, built in memory in a
// few milliseconds and small on disk, each showing one way a file can make the decoder work long:
// an ID3 tag of very many frames, a RIFF LIST chunk declaring gigabytes, a cover of huge
// dimensions, an absurd sample rate; well-formed small files to stand beside them; and covers as
// costly to decode as the largest real ones (made in about half a second).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

using Bytes = std::vector<std::uint8_t>;

// One ID3v2 frame: its four-letter identifier, its payload as stored and its two flag bytes.
struct Id3Frame {
    std::string id;
    Bytes payload;
    std::uint16_t flags = 0;
};

// A text frame (TIT2, TPE1...) whose text is written as given, under the encoding byte given
// (0 Latin-1, 3 UTF-8).
Id3Frame text_frame(const std::string& id, const std::string& text, std::uint8_t encoding = 3);

// A TXXX frame with its own description and a value.
Id3Frame user_text_frame(const std::string& description, const std::string& value);

// An APIC front cover holding `picture`, labelled with the MIME type given.
Id3Frame picture_frame(const Bytes& picture, const std::string& mime = "image/png");

// An MP3 of `seconds` of silent MPEG-1 layer III frames (44.1 kHz, 128 kbit/s) behind an ID3v2.3
// tag holding `frames` (no tag when there are none).
Bytes mp3(const std::vector<Id3Frame>& frames, double seconds = 1.0);

// `seconds` of those MPEG frames behind the bytes of `tag`.
Bytes mp3_behind(const Bytes& tag, double seconds);

// An ID3v2 tag of `version` (3: frame sizes as plain numbers; 4: syncsafe) holding `frames` with
// their flags, then 256 bytes of padding. `unsynchronised`: the tag's flag says so, and each
// frame's payload past its data length indicator (compressed frames) is unsynchronised (a zero
// byte after every 0xFF).
Bytes id3_tag(const std::vector<Id3Frame>& frames, int version, bool unsynchronised = false);

// The APIC frame of `picture` followed by `padding` bytes of `fill`, compressed as an ID3v2.4
// writer compresses a frame (flags: compression and data length indicator; the length is written
// as a plain 32-bit number, as FFmpeg reads it). Some kilobytes for hundreds of megabytes.
Id3Frame compressed_picture_frame(const Bytes& picture, std::size_t padding, std::uint8_t fill);

// A zlib stream of `prefix` and then `size` zero bytes, made in milliseconds for gigabytes.
Bytes deflated(const Bytes& prefix, std::size_t size);

// `frame` compressed in the same way, its declared length the payload's own.
Id3Frame compressed_frame(const Id3Frame& frame);

// A 1 s 44.1 kHz WAV carrying `tag` in an "id3 " chunk after its sound.
Bytes wav_with_id3(const Bytes& tag);

// A 1 s 44.1 kHz 16-bit stereo AIFF carrying `tag` in an "ID3 " chunk after its sound.
Bytes aiff_with_id3(const Bytes& tag);

// `adts` (an AAC stream of ADTS frames) with `tag` put between its first frames.
Bytes adts_with_id3(const Bytes& adts, const Bytes& tag);

// `count` TXXX frames, each with a description of its own.
std::vector<Id3Frame> many_frames(std::size_t count);

// A 16-bit stereo PCM WAV of `frames` silent frames declaring `rate` Hz.
Bytes wav(std::uint32_t rate, std::size_t frames);

// A 1 s 44.1 kHz WAV followed by a LIST INFO chunk that declares `declared` bytes and holds one
// INAM item declaring nearly as much; the file itself stays small.
Bytes wav_with_huge_list(std::uint32_t declared);

// A black PNG of width × height, one bit per pixel, deflated: some kilobytes on disk for
// hundreds of megapixels once decoded.
Bytes bilevel_png(std::uint32_t width, std::uint32_t height);

// A black RGB PNG of width × height whose every row is Paeth-filtered: about a hundred kilobytes
// on disk, yet a decoder works through every byte of every pixel, as for a photograph of that size
// (a 6000 x 6000 one costs about half a second).
Bytes paeth_png(std::uint32_t width, std::uint32_t height);

// A PNG of width × height in the given bit depth and colour type whose every row is `row` (its
// filter byte included), deflated.
Bytes png_of_rows(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour, const Bytes& row);

// A PNG of width × height zero pixels in the given bit depth and colour type, Adam7-interlaced or
// not, deflated as it is made: a 16-bit RGBA one of 8000 x 8000 takes half a megabyte on disk and
// half a gigabyte once decoded.
Bytes zero_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour, bool interlaced);

// The header of a binary 16-bit PNM (P6) picture of width × height followed by `data` zero bytes.
Bytes pnm16(std::uint32_t width, std::uint32_t height, std::size_t data);

// A Radiance HDR picture of width × height whose first run-length-coded scanline stops after a few
// bytes.
Bytes radiance_hdr(std::uint32_t width, std::uint32_t height);

// A Photoshop PSD header of width × height, 8-bit RGB, run-length coded, without its rows.
Bytes psd(std::uint32_t width, std::uint32_t height);

// An uncompressed 32-bit TGA of width × height (at most 65,535 each) holding `data` zero bytes.
Bytes tga(std::uint32_t width, std::uint32_t height, std::size_t data);

// A GIF whose screen and one image are width × height (at most 65,535 each), cut a few bytes into
// the image's data: some sixty bytes.
Bytes truncated_gif(std::uint16_t width, std::uint16_t height);

// The start of a baseline JPEG: its SOF0 header declaring width × height (at most 65,535 each)
// and three components, then nothing.
Bytes jpeg_header(std::uint16_t width, std::uint16_t height);

// A 1 x 1 grey PNG carrying `chunks` ancillary chunks of `type` ("zTXt" or "iCCP"), each a deflated
// stream of `inflated` bytes of the letter a (a thousandth of that on disk): a decoder that keeps
// what they inflate to holds `chunks` × `inflated` bytes.
Bytes png_chunk_bomb(const char* type, std::size_t chunks, std::size_t inflated);

// A 1 x 1 grey PNG whose image data is a zlib stream of `inflated` zero bytes: a decoder that
// inflates the whole stream a row (two bytes) at a time works on it for long.
Bytes png_idat_bomb(std::size_t inflated);

// A grey progressive JPEG of width × height (multiples of 8, at least 64 blocks) made of `scans`
// AC scans, each a few bytes that end every block at once: each scan costs a decoder a pass over
// every block of the picture.
Bytes jpeg_many_scans(std::uint16_t width, std::uint16_t height, std::size_t scans);

// A progressive CMYK JPEG (Adobe marker, four components, no subsampling) of width × height
// (multiples of 8) with one DC scan of zeros, half a megabyte for 8000 x 8000: a decoder that keeps
// the coefficients of the whole picture holds 8 bytes a pixel.
Bytes jpeg_progressive_cmyk(std::uint16_t width, std::uint16_t height);

// `jpeg` with a baseline frame header of a small picture (16 x 16) inserted before its own.
Bytes with_decoy_frame_header(const Bytes& jpeg);

}  // namespace hostile
