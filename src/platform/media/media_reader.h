// A container reader over FFmpeg: a file we opened ourselves, read through a
// 65,536-byte read-ahead buffer, probed over every registered format with an optional
// extension hint. Opens no other file or URL than the one it was given, whatever a
// playlist inside it names. Gives the embedded pictures, the default audio track, its
// decoder and the packets. The work a file may cost is bounded: each reader has a budget of
// processor time on its thread, past which every read fails, and no single allocation of the
// decoder may exceed MAX_DECODER_ALLOCATION. Not on the audio thread; one reader per thread, used
// on the thread that opened it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/audio_decoder.h"
#include "platform/media/decode_error.h"
#include "platform/files/unique_fd.h"

struct AVPacket;

namespace platform {

// Processor time of the reading thread that opening a file may take: probing, its header and its
// tags. Embedded pictures are read as bytes and never decoded here, whatever their size: a real
// file takes a millisecond or less, one with a 6000 x 6000 cover of 50 MB some 40 ms to read it.
// A crafted one (50,000 ID3 frames) is cut here, and FFmpeg's tag handling after the cut costs
// about four times as much again, so a file given up costs some 5 s of processor time in all.
inline constexpr std::chrono::milliseconds HEADER_WORK{1000};

// The most the decoder allocates at once. The largest real block it reads whole is an embedded
// picture (tens of megabytes); a crafted chunk size (a RIFF LIST declaring 2 GB) is refused instead
// of allocated and cleared.
inline constexpr std::size_t MAX_DECODER_ALLOCATION = std::size_t{128} << 20;

// Return: the open file, or why it could not be opened in French (platform::errno_text; "c'est un
// dossier" for a folder, "ce n'est pas un fichier ordinaire" for a pipe, a device or a socket).
std::expected<UniqueFd, std::string> open_media_file(const std::filesystem::path& path);

// Return: the path's extension (without the dot) when it has one that is valid UTF-8.
std::optional<std::string> extension_hint(const std::filesystem::path& path);

// One packet read from the container; reused from read to read.
class Packet {
public:
    Packet();
    Packet(Packet&&) noexcept;
    Packet& operator=(Packet&&) noexcept;
    ~Packet();
    int track() const;  // identifier of the packet's track
    AVPacket* get() const { return pkt_.get(); }

private:
    struct Free { void operator()(AVPacket* p) const; };
    std::unique_ptr<AVPacket, Free> pkt_;
};

// The pictures of one track. FFmpeg presents embedded pictures (ID3 APIC, MP4 covr,
// FLAC and Vorbis-comment pictures, Matroska image attachments) as attached-picture
// streams of the whole file, so this list stays empty with this decoder.
struct TrackPictures {
    int track = 0;
    std::vector<std::span<const std::uint8_t>> pictures;
};

// A compressed picture of an ID3 tag kept from FFmpeg (tag_guard.h), for a picture worker to
// inflate: its zlib stream inflates to `skip` bytes of its frame's own and then the picture,
// `declared` bytes in all by the frame's word.
struct CompressedPicture {
    std::span<const std::uint8_t> bytes;
    std::uint64_t skip = 0;
    std::uint64_t declared = 0;
};

// The latest metadata revision. Picture bytes live as long as the reader.
struct MetadataRevision {
    std::vector<std::span<const std::uint8_t>> media;  // pictures of the whole file, in order
    std::vector<TrackPictures> tracks;
    std::vector<CompressedPicture> compressed;  // the whole file's, after those of `media`
};

// One tag of the container, named as the demuxer names it ("title", "album_artist", "TBPM"...).
struct MediaTag {
    std::string key;
    std::string value;
};

struct AudioTrack {
    int id = 0;
    bool audio_params = false;   // false: no codec parameters, or not an audio codec
    std::uint32_t rate = 0;      // declared rate, 0 when unknown
    double duration_s = 0;       // the container's estimate, 0 when unknown
};

// The ID3v1 tag at the end of an MP3 file that starts with ID3v2 tags, read by FFmpeg as it reads
// the ID3v1 tag of a file without ID3v2 ("title", "artist", "album", "date", "track", "genre"...),
// which it does not do when the file has both. Within HEADER_WORK of this thread's processor time.
// Return: its tags in order; none when the file has no ID3v2 tag, no ID3v1 tag, or cannot be read.
std::vector<MediaTag> id3v1_behind_id3v2(const std::filesystem::path& path);

class MediaReader {
public:
    enum class Use { Audio, PicturesOnly };

    // Probes the file with the default options. Takes ownership of the file. No ID3 frame that
    // declares much more than it stores is inflated here, in the tags FFmpeg reads while opening or
    // later (tag_guard.h): FFmpeg skips it, and a picture among them is given compressed.
    // PicturesOnly skips reading ahead for codec details that only decoding needs; Audio reads
    // ahead for them but never decodes an embedded picture.
    // `work` is the processor time of this thread that opening may take; past it the open fails
    // with DecodeErrorKind::TooLong. An empty file fails with "fichier vide". A file whose leading
    // ID3 tags hold more pictures than the reader takes (some thousands) is read past those tags,
    // without their pictures and tags.
    static std::expected<MediaReader, DecodeError> open(UniqueFd file, const std::optional<std::string>& hint,
                                                        Use use = Use::Audio,
                                                        std::chrono::nanoseconds work = HEADER_WORK);

    MediaReader(MediaReader&&) noexcept;
    MediaReader& operator=(MediaReader&&) noexcept;
    ~MediaReader();

    // Return: absent when the file carries no picture at all. Reads the compressed pictures kept
    // from FFmpeg, the first time.
    std::optional<MetadataRevision> metadata() const;
    // Return: absent when the file has no audio track.
    std::optional<AudioTrack> default_audio_track() const;
    // Return: the whole file's tags in order, then those of each audio stream, stream by stream
    // (the tags of picture streams, such as a cover's description, are left out).
    std::vector<MediaTag> tags() const;
    std::expected<AudioDecoder, DecodeError> make_decoder(const AudioTrack& track) const;
    // Return: true with the next packet in `packet`, false at the end of the stream; the error
    // DecodeErrorKind::TooLong once the reader's budget is spent.
    std::expected<bool, DecodeError> next_packet(Packet& packet);

    // Gives the reader `work` more processor time of this thread, counted from now.
    void allow_work(std::chrono::nanoseconds work);

private:
    struct Impl;
    explicit MediaReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
