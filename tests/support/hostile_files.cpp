/*
 * Builds in memory the crafted media files that decoder tests feed to the program. These are MP3,
 * WAV, AIFF and ADTS audio carrying ID3 tags, and PNG, JPEG, GIF, PNM, Radiance, PSD and TGA
 * pictures whose declared sizes and actual data disagree or whose compressed streams inflate far
 * past what they need. Small writers in the anonymous namespace put big- and little-endian
 * integers, syncsafe sizes, PNG chunks with their CRC, and JPEG segments, Huffman tables and
 * entropy-coded bits; the public builders chain them. The inflating payloads come from
 * deflated_run, which repeats one deflated megabyte and patches the stream's Adler-32 trailer. No
 * builder keeps state between calls.
 */
#include "support/hostile_files.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <zlib.h>

namespace hostile {

namespace {

// Most significant byte first, as PNG, AIFF and ID3v2.3 write sizes: 13 gives 00 00 00 0d.
void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Seven bits a byte, as ID3v2 writes its sizes.
void put_syncsafe(Bytes& out, std::uint32_t v) {
    // Example: 300 gives 00 00 02 2c (300 >> 7 is 2, 300 & 0x7f is 0x2c); bits from 2^28 up are
    // dropped.
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0x7f));
}

// Least significant byte first, as RIFF writes sizes: 13 gives 0d 00 00 00.
void put_le32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_le16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The bytes of `text` as they are, with no terminating zero.
void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The length counts the data only, while the CRC covers type and data but not the length; IEND
// thus gives 00 00 00 00, the type, then its CRC.
void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

// A PNG of one image chunk: `packed`, the deflated rows, in the given bit depth and colour type
// (deflate, adaptive filters, no interlace).
Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour, const Bytes& packed) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    // Compression method, filter method and interlace, all 0.
    header.insert(header.end(), {depth, colour, 0, 0, 0});
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return out;
}


// A zlib stream of `prefix`, then `size` bytes of `value`. Past a full flush, every further
// megabyte of them deflates to the same bytes: the stream is one deflated megabyte, that one
// repeated, and the end with the whole stream's checksum, so that a stream of gigabytes takes
// milliseconds to make.
Bytes deflated_run(std::size_t size, std::uint8_t value = 0, const Bytes& prefix = {}) {
    constexpr std::size_t BLOCK = std::size_t{1} << 20;
    const Bytes zeros(BLOCK, value);
    // `z` is shared by `feed` and `start`, so the order of the calls below is the order of the
    // stream's bytes.
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    // Always takes the first `n` bytes of the one-megabyte block; it loops while the 64 KiB buffer
    // comes back full, because deflate may still hold output.
    const auto feed = [&](std::size_t n, int flush) {
        Bytes packed;
        Bytes chunk(1 << 16);
        z.next_in = const_cast<std::uint8_t*>(zeros.data());
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            packed.insert(packed.end(), chunk.data(), z.next_out);
        } while (z.avail_out == 0);
        return packed;
    };
    const std::size_t blocks = size / BLOCK;
    // The prefix, deflated and flushed whole.
    const auto start = [&] {
        if (prefix.empty()) return Bytes{};
        Bytes chunk(prefix.size() + (1 << 16));
        z.next_in = const_cast<std::uint8_t*>(prefix.data());
        z.avail_in = static_cast<uInt>(prefix.size());
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        deflate(&z, Z_FULL_FLUSH);
        return Bytes(chunk.data(), z.next_out);
    };
    Bytes out = start();
    std::size_t fed = 0;
    // The shortcut needs three blocks: the first may deflate otherwise (it carries the zlib header
    // when there is no prefix), the second is the unit to repeat, the third checks that it
    // repeats.
    if (blocks >= 3) {
        const Bytes first = feed(BLOCK, Z_FULL_FLUSH);
        out.insert(out.end(), first.begin(), first.end());
        const Bytes again = feed(BLOCK, Z_FULL_FLUSH);
        if (feed(BLOCK, Z_FULL_FLUSH) == again) {
            // The first block plus blocks - 1 copies make `blocks` megabytes; the third feed's
            // output is dropped, since it equals `again`.
            for (std::size_t i = 1; i < blocks; ++i) out.insert(out.end(), again.begin(), again.end());
            fed = blocks * BLOCK;
        } else {
            // Not so with this zlib: deflated as it comes, from the start.
            deflateReset(&z);
            // The prefix is deflated again into the fresh stream.
            out = start();
        }
    }
    // Keeps the last megabyte or less for Z_FINISH: with 2.5 MiB on this path it feeds two blocks
    // and finishes with 0.5 MiB; with `size` 0 it only finishes.
    for (; size - fed > BLOCK; fed += BLOCK) {
        const Bytes packed = feed(BLOCK, Z_NO_FLUSH);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    const Bytes end = feed(size - fed, Z_FINISH);
    out.insert(out.end(), end.begin(), end.end());
    deflateEnd(&z);
    // The checksum of every byte the stream stands for, not only of those fed to zlib.
    const uLong block_sum = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(BLOCK));
    uLong sum = adler32(adler32(0, nullptr, 0), prefix.data(), static_cast<uInt>(prefix.size()));
    for (std::size_t i = 0; i < size / BLOCK; ++i) sum = adler32_combine(sum, block_sum, static_cast<z_off_t>(BLOCK));
    sum = adler32(sum, zeros.data(), static_cast<uInt>(size % BLOCK));
    // Overwrites the stream's last four bytes, the big-endian Adler-32.
    for (int i = 0; i < 4; ++i) out[out.size() - 4 + i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
    return out;
}

// Bits written most significant first into JPEG entropy-coded data (a 0xFF byte is followed by a
// stuffed zero), padded with ones.
class JpegBits {
public:
    // Writes the low `count` bits of `bits`, highest first: put(5, 4) writes 0101.
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = static_cast<std::uint8_t>((current_ << 1) | ((bits >> i) & 1));
            if (++filled_ == 8) flush_byte();
        }
    }
    // Call once, after the last put.
    Bytes finish() {
        while (filled_ != 0) put(1, 1);
        return std::move(out_);
    }

private:
    void flush_byte() {
        out_.push_back(current_);
        if (current_ == 0xff) out_.push_back(0);
        current_ = 0;
        filled_ = 0;
    }
    Bytes out_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// The length counts its own two bytes plus the body: a 65-byte table gives 00 43.
void jpeg_segment(Bytes& out, std::uint8_t marker, const Bytes& body) {
    out.insert(out.end(), {0xff, marker, static_cast<std::uint8_t>((body.size() + 2) >> 8),
                           static_cast<std::uint8_t>(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

// A Huffman table whose `symbols` all have codes of `length` bits, in order from 0.
Bytes huffman_table(std::uint8_t class_and_id, int length, const Bytes& symbols) {
    // The first byte holds the class in its high nibble (0 DC, 1 AC) and the table id in its low;
    // then come sixteen counts of codes per length. Codes of one length are given in order, so
    // symbol k gets code k in `length` bits.
    Bytes body{class_and_id};
    for (int i = 1; i <= 16; ++i) body.push_back(i == length ? static_cast<std::uint8_t>(symbols.size()) : 0);
    body.insert(body.end(), symbols.begin(), symbols.end());
    return body;
}

// SOI, a flat quantisation table and a frame header of `marker` for components 1..count, each
// sampled 1 x 1.
Bytes jpeg_start(std::uint8_t marker, std::uint16_t width, std::uint16_t height, std::uint8_t count) {
    Bytes out = {0xff, 0xd8};
    Bytes table{0};
    // Precision and table id 0, then all 64 entries 1.
    table.resize(65, 1);
    jpeg_segment(out, 0xdb, table);
    // 8-bit samples, then height before width.
    Bytes frame{8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), count};
    // Component id, 1 x 1 sampling, quantisation table 0.
    for (std::uint8_t c = 1; c <= count; ++c) frame.insert(frame.end(), {c, 0x11, 0});
    jpeg_segment(out, marker, frame);
    return out;
}

// A 1 x 1 grey PNG with `extra` chunks before its image data.
Bytes png_with(const std::vector<std::pair<const char*, Bytes>>& extra, const Bytes& image_data) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put_be32(header, 1);
    put_be32(header, 1);
    // 8-bit greyscale, not interlaced.
    header.insert(header.end(), {8, 0, 0, 0, 0});
    png_chunk(out, "IHDR", header);
    for (const auto& [type, data] : extra) png_chunk(out, type, data);
    png_chunk(out, "IDAT", image_data);
    png_chunk(out, "IEND", {});
    return out;
}

}  // namespace

// The encoding byte, then the text with no terminator.
Id3Frame text_frame(const std::string& id, const std::string& text, std::uint8_t encoding) {
    Id3Frame f{id, {encoding}};
    put_text(f.payload, text);
    return f;
}

// Encoding 0, the description ended by a zero, then the value with no terminator.
Id3Frame user_text_frame(const std::string& description, const std::string& value) {
    Id3Frame f{"TXXX", {0}};
    put_text(f.payload, description);
    f.payload.push_back(0);
    put_text(f.payload, value);
    return f;
}

Id3Frame picture_frame(const Bytes& picture, const std::string& mime) {
    // Encoding 0, then the MIME type ended by a zero.
    Id3Frame f{"APIC", {0}};
    put_text(f.payload, mime);
    f.payload.push_back(0);
    f.payload.push_back(3);  // front cover
    f.payload.push_back(0);  // empty description
    f.payload.insert(f.payload.end(), picture.begin(), picture.end());
    return f;
}

std::vector<Id3Frame> many_frames(std::size_t count) {
    std::vector<Id3Frame> frames;
    frames.reserve(count);
    // Descriptions k0, k1, … differ, so each one is a frame of its own.
    for (std::size_t i = 0; i < count; ++i) frames.push_back(user_text_frame("k" + std::to_string(i), "v"));
    return frames;
}

// An ID3v2.3 tag ahead of silent MPEG frames; with no frames there is no tag at all.
Bytes mp3(const std::vector<Id3Frame>& frames, double seconds) {
    Bytes out;
    if (!frames.empty()) {
        Bytes body;
        for (const Id3Frame& f : frames) {
            put_text(body, f.id);
            // Version 2.3 frame sizes are plain big-endian, and each frame's flags are written as
            // zero here whatever `f.flags` holds.
            put_be32(body, static_cast<std::uint32_t>(f.payload.size()));
            body.push_back(0);
            body.push_back(0);
            body.insert(body.end(), f.payload.begin(), f.payload.end());
        }
        put_text(out, "ID3");
        // Version 3, revision 0, no flags; the syncsafe size excludes the ten-byte header.
        out.insert(out.end(), {3, 0, 0});
        put_syncsafe(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return mp3_behind(out, seconds);
}

// An ID3v2 tag of `version` (4 gives syncsafe frame sizes, any other value plain ones), optionally
// unsynchronised, followed by 256 bytes of zero padding.
Bytes id3_tag(const std::vector<Id3Frame>& frames, int version, bool unsynchronised) {
    Bytes body;
    for (const Id3Frame& f : frames) {
        Bytes payload = f.payload;
        if (unsynchronised) {
            const std::size_t from = (f.flags & 0x0001) ? 4 : 0;  // past the data length indicator
            Bytes kept(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min(from, payload.size())));
            for (std::size_t i = kept.size(); i < payload.size(); ++i) {
                kept.push_back(payload[i]);
                // A zero follows every 0xff: {ff, e0} becomes {ff, 00, e0}.
                if (payload[i] == 0xff) kept.push_back(0);
            }
            payload = std::move(kept);
        }
        put_text(body, f.id);
        // The size is that of the payload after unsynchronisation.
        const auto size = static_cast<std::uint32_t>(payload.size());
        if (version == 4) {
            put_syncsafe(body, size);
        } else {
            put_be32(body, size);
        }
        // The frame's unsynchronisation flag is added only in version 4, while the header's 0x80
        // flag is set in every version.
        const std::uint16_t flags = f.flags | (unsynchronised && version == 4 ? 0x0002 : 0);
        body.push_back(static_cast<std::uint8_t>(flags >> 8));
        body.push_back(static_cast<std::uint8_t>(flags));
        body.insert(body.end(), payload.begin(), payload.end());
    }
    // The padding counts in the tag's size.
    body.resize(body.size() + 256, 0);
    Bytes out;
    put_text(out, "ID3");
    out.insert(out.end(), {static_cast<std::uint8_t>(version), 0, static_cast<std::uint8_t>(unsynchronised ? 0x80 : 0)});
    put_syncsafe(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

namespace {

// `payload` behind a data length indicator of `declared`, flagged compressed.
Id3Frame compressed_payload(const std::string& id, Bytes deflated, std::uint32_t declared) {
    // Flags 0x0008 (compressed) and 0x0001 (data length indicator) of an ID3v2.4 frame; the
    // declared size is written as four big-endian bytes.
    Id3Frame f{id, {}, 0x0009};
    put_be32(f.payload, declared);
    f.payload.insert(f.payload.end(), deflated.begin(), deflated.end());
    return f;
}

}  // namespace

Id3Frame compressed_picture_frame(const Bytes& picture, std::size_t padding, std::uint8_t fill) {
    Bytes head = picture_frame(picture).payload;
    // The stream inflates to the APIC head followed by `padding` bytes of `fill`, and the declared
    // size is that sum: a 100-byte head and 1 GiB of padding declares 1 GiB + 100.
    const auto declared = static_cast<std::uint32_t>(head.size() + padding);
    return compressed_payload("APIC", deflated_run(padding, fill, head), declared);
}

Bytes deflated(const Bytes& prefix, std::size_t size) { return deflated_run(size, 0, prefix); }

// Deflates the payload at level 9; the declared size is the real one.
Id3Frame compressed_frame(const Id3Frame& frame) {
    uLongf packed_size = compressBound(static_cast<uLong>(frame.payload.size()));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, frame.payload.data(), static_cast<uLong>(frame.payload.size()), 9);
    packed.resize(packed_size);
    return compressed_payload(frame.id, packed, static_cast<std::uint32_t>(frame.payload.size()));
}

Bytes wav_with_id3(const Bytes& tag) {
    // One second of silence, then an "id3 " chunk.
    Bytes out = wav(44100, 44100);
    put_text(out, "id3 ");
    put_le32(out, static_cast<std::uint32_t>(tag.size()));
    out.insert(out.end(), tag.begin(), tag.end());
    // The pad byte keeps chunks on even offsets and is not counted in the chunk's size.
    if (tag.size() % 2) out.push_back(0);
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    // The RIFF size, little-endian at bytes 4..7, covers all but the first eight bytes.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

Bytes aiff_with_id3(const Bytes& tag) {
    constexpr std::uint32_t FRAMES = 44100;
    Bytes out;
    put_text(out, "FORM");
    // A placeholder for the FORM size, patched at the end.
    put_be32(out, 0);
    // The form type, followed at once by the COMM chunk's id.
    put_text(out, "AIFFCOMM");
    put_be32(out, 18);
    // Two channels, then 44100 frames (one second), then 16-bit samples.
    out.insert(out.end(), {0, 2});
    put_be32(out, FRAMES);
    out.insert(out.end(), {0, 16});
    out.insert(out.end(), {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0});  // 44100 as an 80-bit float
    put_text(out, "SSND");
    // The size covers the offset and block-size words plus four bytes a frame.
    put_be32(out, 8 + FRAMES * 4);
    put_be32(out, 0);
    put_be32(out, 0);
    out.resize(out.size() + FRAMES * 4, 0);
    put_text(out, "ID3 ");
    put_be32(out, static_cast<std::uint32_t>(tag.size()));
    out.insert(out.end(), tag.begin(), tag.end());
    if (tag.size() % 2) out.push_back(0);
    const auto form = static_cast<std::uint32_t>(out.size() - 8);
    // The FORM size, big-endian as every AIFF size.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(form >> (24 - 8 * i));
    return out;
}

Bytes adts_with_id3(const Bytes& adts, const Bytes& tag) {
    // Past the first few frames: each ADTS header gives its frame's length in 13 bits.
    std::size_t at = 0;
    // Stops at the first lost sync (not 0xfff in twelve bits) or after eight frames.
    for (int frame = 0; frame < 8 && at + 7 <= adts.size(); ++frame) {
        if (adts[at] != 0xff || (adts[at + 1] & 0xf0) != 0xf0) break;
        // Example: bytes 3..5 of 01 00 20 give 2048 + 0 + 1 = 2049.
        at += ((adts[at + 3] & 0x03u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
    }
    // A frame length may reach past the end, hence the bound.
    Bytes out(adts.begin(), adts.begin() + static_cast<std::ptrdiff_t>(std::min(at, adts.size())));
    out.insert(out.end(), tag.begin(), tag.end());
    out.insert(out.end(), adts.begin() + static_cast<std::ptrdiff_t>(std::min(at, adts.size())), adts.end());
    return out;
}

Bytes mp3_behind(const Bytes& tag, double seconds) {
    Bytes out = tag;
    // MPEG-1 layer III, no CRC, 128 kbit/s, 44.1 kHz, stereo: 417 bytes a frame of 1152 samples.
    // Zero side information decodes as silence.
    const auto count = static_cast<std::size_t>(std::ceil(seconds * 44100.0 / 1152.0));
    for (std::size_t i = 0; i < count; ++i) {
        // Four header bytes and 413 zeros make the 417 bytes of a frame.
        out.insert(out.end(), {0xff, 0xfb, 0x90, 0x00});
        out.resize(out.size() + 413, 0);
    }
    return out;
}

// Silent 16-bit stereo PCM, four bytes a frame: wav(44100, 44100) holds 176,400 bytes of data.
Bytes wav(std::uint32_t rate, std::size_t frames) {
    const auto data = static_cast<std::uint32_t>(frames * 4);
    Bytes out;
    put_text(out, "RIFF");
    // 36 counts "WAVE", the 24-byte fmt chunk and the data chunk's 8-byte header.
    put_le32(out, 36 + data);
    put_text(out, "WAVEfmt ");
    put_le32(out, 16);
    put_le16(out, 1);  // PCM
    put_le16(out, 2);
    put_le32(out, rate);
    put_le32(out, rate * 4u);  // wraps for absurd rates, as a crafted header may
    put_le16(out, 4);
    put_le16(out, 16);
    put_text(out, "data");
    put_le32(out, data);
    out.resize(out.size() + data, 0);
    return out;
}

Bytes wav_with_huge_list(std::uint32_t declared) {
    Bytes out = wav(44100, 44100);
    const std::size_t list_at = out.size();
    put_text(out, "LIST");
    put_le32(out, declared);
    put_text(out, "INFOINAM");
    // Only "Titre" follows, so both sizes claim bytes past the end of the file.
    put_le32(out, declared - 16);
    put_text(out, "Titre");
    // The RIFF size covers what is declared, as a writer that trusted the LIST size would say.
    const std::uint32_t riff = static_cast<std::uint32_t>(list_at - 8 + 8) + declared;
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

Bytes bilevel_png(std::uint32_t width, std::uint32_t height) {
    // Width 10 gives 1 + 2 = 3 bytes a row.
    const std::size_t row = 1 + (width + 7) / 8;  // filter byte, then the bits
    const std::size_t raw_size = row * height;
    // Zero filter bytes (none) and zero bits: an all-black picture.
    Bytes raw(raw_size, 0);
    uLongf packed_size = compressBound(static_cast<uLong>(raw_size));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw_size), Z_BEST_COMPRESSION);
    packed.resize(packed_size);

    return png_file(width, height, 1, 0, packed);  // 1 bit, greyscale
}

Bytes paeth_png(std::uint32_t width, std::uint32_t height) {
    const std::size_t row_size = 1 + std::size_t{width} * 3;
    Bytes row(row_size, 0);
    row[0] = 4;  // Paeth: each byte is predicted from three neighbours, so none can be skipped
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);  // long matches: the slowest to inflate, as real pictures are
    Bytes packed;
    Bytes out_chunk(1 << 16);
    // The extra pass with y == height feeds nothing and finishes the stream, so exactly `height`
    // rows go in.
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row_size);
        do {
            z.next_out = out_chunk.data();
            z.avail_out = static_cast<uInt>(out_chunk.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out_chunk.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    return png_file(width, height, 8, 2, packed);  // 8 bits, RGB
}

// `row` must start with its filter byte; it is repeated `height` times and compressed in one go.
Bytes png_of_rows(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour, const Bytes& row) {
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) raw.insert(raw.end(), row.begin(), row.end());
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
    packed.resize(packed_size);
    return png_file(width, height, depth, colour, packed);
}

Bytes zero_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour, bool interlaced) {
    // Samples a pixel by colour type: 6 (RGBA) 4, 2 (RGB) 3, 4 (grey with alpha) 2, any other 1.
    const unsigned samples = colour == 6 ? 4 : colour == 2 ? 3 : colour == 4 ? 2 : 1;
    // Example: width 10, RGB, 8 bits gives 1 + 30 = 31 bytes.
    const auto row_bytes = [&](std::uint32_t w) { return 1 + (std::size_t{w} * samples * depth + 7) / 8; };
    // The passes' sub-pictures: (first column, column step, first row, row step); one whole pass
    // when the picture is not interlaced.
    struct Pass { std::uint32_t x0, dx, y0, dy; };
    const std::vector<Pass> passes = interlaced
        ? std::vector<Pass>{{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}}
        : std::vector<Pass>{{0, 1, 0, 1}};
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    Bytes packed;
    Bytes chunk(1 << 16);
    const Bytes row(row_bytes(width), 0);
    const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<std::uint8_t*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            packed.insert(packed.end(), chunk.data(), z.next_out);
        } while (z.avail_out == 0);
    };
    for (const Pass& p : passes) {
        // A pass starting beyond the picture's edge has no rows, not even filter bytes.
        if (width <= p.x0 || height <= p.y0) continue;
        // Example: width 10 in the second pass (x0 4, dx 8) gives (6 + 7) / 8 = 1 column.
        const std::uint32_t w = (width - p.x0 + p.dx - 1) / p.dx;
        const std::uint32_t h = (height - p.y0 + p.dy - 1) / p.dy;
        for (std::uint32_t y = 0; y < h; ++y) feed(row.data(), row_bytes(w), Z_NO_FLUSH);
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    Bytes out = png_file(width, height, depth, colour, packed);
    // Byte 28: the eight-byte signature, IHDR's length and type, then width, height, depth,
    // colour, compression and filter.
    out[8 + 8 + 12] = interlaced ? 1 : 0;  // IHDR's interlace byte
    // png_file's CRC covered an interlace byte of 0, so it is recomputed over IHDR's type and 13
    // data bytes and written at bytes 29..32.
    const auto crc = crc32(0, out.data() + 12, 17);
    for (int i = 0; i < 4; ++i) out[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return out;
}

// A maxval of 65535 means two bytes a sample; only `data` zero bytes follow, whatever the size
// declares (2 x 2 would need 24).
Bytes pnm16(std::uint32_t width, std::uint32_t height, std::size_t data) {
    Bytes out;
    put_text(out, "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n");
    out.resize(out.size() + data, 0);
    return out;
}

Bytes radiance_hdr(std::uint32_t width, std::uint32_t height) {
    Bytes out;
    put_text(out, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                      std::to_string(width) + "\n");
    // A run-length scanline of the declared width, then runs of length 0 until the data ends.
    out.insert(out.end(), {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)});
    out.resize(out.size() + 64, 0);
    return out;
}

Bytes psd(std::uint32_t width, std::uint32_t height) {
    Bytes out;
    put_text(out, "8BPS");
    // Version 1, six reserved bytes, three channels.
    out.insert(out.end(), {0, 1, 0, 0, 0, 0, 0, 0, 0, 3});  // version 1, reserved, 3 channels
    put_be32(out, height);
    put_be32(out, width);
    out.insert(out.end(), {0, 8, 0, 3});  // 8 bits, RGB
    // Empty colour mode data, image resources, and layer and mask sections.
    for (int section = 0; section < 3; ++section) put_be32(out, 0);
    out.insert(out.end(), {0, 1});  // run-length coded rows
    // Only 64 bytes follow, whatever the declared size.
    out.resize(out.size() + 64, 0);
    return out;
}

Bytes tga(std::uint32_t width, std::uint32_t height, std::size_t data) {
    // No image id, no colour map, type 2, then the colour map specification and origin, all zero.
    Bytes out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // true colour, no colour map, origin 0
    // The casts keep the low 16 bits of each size.
    put_le16(out, static_cast<std::uint16_t>(width));
    put_le16(out, static_cast<std::uint16_t>(height));
    // 32 bits a pixel, 8 of them alpha.
    out.insert(out.end(), {32, 8});
    out.resize(out.size() + data, 0);
    return out;
}

Bytes truncated_gif(std::uint16_t width, std::uint16_t height) {
    Bytes out;
    put_text(out, "GIF89a");
    put_le16(out, width);
    put_le16(out, height);
    // A global table follows, of two entries (size field 0).
    out.insert(out.end(), {0x80, 0, 0});             // a global table of two colours
    out.insert(out.end(), {0, 0, 0, 255, 255, 255});  // black, white
    // An image at 0, 0 of the whole size.
    out.push_back(',');
    put_le16(out, 0);
    put_le16(out, 0);
    put_le16(out, width);
    put_le16(out, height);
    // No local table, not interlaced.
    out.push_back(0);
    out.push_back(2);  // LZW code size
    // The sub-block declares 30 bytes but 13 follow, and the file ends there with no trailer.
    out.insert(out.end(), {30, 0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x0f, 0xa3, 0x9c, 0xb4, 0xda, 0x8b, 0xb3, 0xde});
    return out;
}

Bytes jpeg_header(std::uint16_t width, std::uint16_t height) {
    // SOI, then SOF0 of length 17 (2 + 6 + 3 x 3) and 8-bit precision.
    Bytes out = {0xff, 0xd8, 0xff, 0xc0, 0, 17, 8};
    out.push_back(static_cast<std::uint8_t>(height >> 8));
    out.push_back(static_cast<std::uint8_t>(height));
    out.push_back(static_cast<std::uint8_t>(width >> 8));
    out.push_back(static_cast<std::uint8_t>(width));
    // Three components: the first 2 x 2 with table 0, the others 1 x 1 with table 1. Neither
    // tables nor a scan follow.
    out.insert(out.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    return out;
}

Bytes png_chunk_bomb(const char* type, std::size_t chunks, std::size_t inflated) {
    // A keyword (zTXt) or profile name (iCCP) of its own, its end, the compression method, the
    // stream: text without a zero byte, which a decoder keeps whole.
    const Bytes packed = deflated_run(inflated, 'a');
    std::vector<std::pair<const char*, Bytes>> extra;
    for (std::size_t i = 0; i < chunks; ++i) {
        Bytes chunk;
        put_text(chunk, "k" + std::to_string(i));
        // The keyword's terminating zero, then compression method 0.
        chunk.insert(chunk.end(), {0, 0});
        chunk.insert(chunk.end(), packed.begin(), packed.end());
        extra.emplace_back(type, std::move(chunk));
    }
    // deflated_run(2) gives two zero bytes: filter byte 0 and the one grey pixel.
    return png_with(extra, deflated_run(2));
}

// Image data inflating to `inflated` zeros, where a 1 x 1 grey picture needs two bytes.
Bytes png_idat_bomb(std::size_t inflated) { return png_with({}, deflated_run(inflated)); }

Bytes jpeg_many_scans(std::uint16_t width, std::uint16_t height, std::size_t scans) {
    Bytes out = jpeg_start(0xc2, width, height, 1);
    // AC codes: end-of-band runs of 2^r blocks and more, r = 0..14, each a 4-bit code.
    Bytes runs;
    for (std::uint8_t r = 0; r <= 14; ++r) runs.push_back(static_cast<std::uint8_t>(r << 4));
    // Fifteen symbols of 4 bits, so the code for r << 4 is r itself, as the loop below writes it.
    jpeg_segment(out, 0xc4, huffman_table(0x10, 4, runs));
    // Every block of the picture ends at once, in runs of at most 32,767 blocks.
    JpegBits bits;
    // Whole 8 x 8 blocks, rounded down.
    for (std::size_t left = std::size_t{width / 8u} * (height / 8u); left > 0;) {
        const std::size_t run = std::min<std::size_t>(left, 32767);
        int r = 0;
        while ((std::size_t{2} << r) <= run) ++r;
        bits.put(static_cast<std::uint32_t>(r), 4);
        // Example: a run of 1000 gives r = 9 (512 <= 1000 < 1024), then 488 in nine bits.
        bits.put(static_cast<std::uint32_t>(run - (std::size_t{1} << r)), r);
        left -= run;
    }
    const Bytes data = bits.finish();
    for (std::size_t i = 0; i < scans; ++i) {
        // One component with tables 0, coefficients 1..63, successive approximation 0; the same
        // entropy data follows each such header.
        jpeg_segment(out, 0xda, {1, 1, 0x00, 1, 63, 0});  // component 1, coefficients 1..63
        out.insert(out.end(), data.begin(), data.end());
    }
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

Bytes jpeg_progressive_cmyk(std::uint16_t width, std::uint16_t height) {
    Bytes out = {0xff, 0xd8};
    // Adobe's marker, version 100, no flags, no colour transform: the four components are CMYK.
    jpeg_segment(out, 0xee, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
    const Bytes frame = jpeg_start(0xc2, width, height, 4);
    // Skips jpeg_start's own SOI, already written.
    out.insert(out.end(), frame.begin() + 2, frame.end());
    jpeg_segment(out, 0xc4, huffman_table(0x00, 1, {0}));  // DC: one 1-bit code, difference 0
    // Four components, each with DC table 0, coefficients 0..0 (DC only), approximation 0.
    jpeg_segment(out, 0xda, {4, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0});
    // One bit a block and a component, all zero.
    out.resize(out.size() + std::size_t{width / 8u} * (height / 8u) * 4 / 8, 0);
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

Bytes with_decoy_frame_header(const Bytes& jpeg) {
    // Walks the segments after SOI; the bound keeps bytes up to at + 8 readable.
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        // Stops at anything that is not a marker.
        if (jpeg[at] != 0xff) break;
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        // The first SOF0, SOF1 or SOF2 gets a copy in front of it.
        if (marker >= 0xc0 && marker <= 0xc2) {
            Bytes decoy(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
            // The copy is always baseline and declares 16 x 16 (height at bytes 5..6, width at
            // 7..8).
            decoy[1] = 0xc0;
            decoy[5] = 0;
            decoy[6] = 16;
            decoy[7] = 0;
            decoy[8] = 16;
            Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
            out.insert(out.end(), decoy.begin(), decoy.end());
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
            return out;
        }
        at += 2 + length;
    }
    // With no frame header found, returns the input unchanged.
    return jpeg;
}

}  // namespace hostile
