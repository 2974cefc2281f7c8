#include "platform/media/media_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/files/errno_text.h"
#include "platform/media/tag_guard.h"
#include "platform/text/utf8.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace platform {

namespace {

constexpr int READ_AHEAD = 65536;

// FFmpeg's own log lines would only repeat what our messages say; keep stderr clean. Its
// allocations are capped once for the whole process.
void set_up_ffmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        av_max_alloc(MAX_DECODER_ALLOCATION);
    });
}

// Processor time of the calling thread: waiting on a slow disk costs none of the budget, so a
// sleeping drive or a network share never makes a real file fail.
std::chrono::nanoseconds thread_time() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The file and the reading thread's budget, shared by the read callbacks and FFmpeg's interrupt
// callback. Lives as long as the reader.
struct Source {
    int fd = -1;
    // Where the stream starts in the file: past a tag that the reader could not take.
    off_t base = 0;
    std::chrono::nanoseconds until{};  // thread time past which reading stops
    bool spent = false;
    bool system_failed = false;  // a read or seek failed for the system, not for the file's end
    unsigned calls = 0;
    TagGuard tags;  // keeps the ID3 frames that inflate too much from FFmpeg

    bool out_of_work() {
        if (!spent && thread_time() > until) spent = true;
        return spent;
    }
    // For checks made once per packet: the clock is a system call, asked every 32nd time.
    bool out_of_work_now_and_then() { return ++calls % 32 == 0 ? out_of_work() : spent; }
};

int interrupted(void* opaque) { return static_cast<Source*>(opaque)->out_of_work_now_and_then() ? 1 : 0; }

int read_file(void* opaque, std::uint8_t* buf, int size) {
    auto* source = static_cast<Source*>(opaque);
    if (source->out_of_work()) return AVERROR_EXIT;
    const int fd = source->fd;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) {
        source->system_failed = true;
        return AVERROR(errno);
    }
    for (;;) {
        const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
        if (n > 0) {
            // The tags among these bytes are looked at before FFmpeg reads them.
            if (!source->tags.guard(fd, at, buf, static_cast<std::size_t>(n), [source] { return source->out_of_work(); })) {
                source->spent = true;
                return AVERROR_EXIT;
            }
            return static_cast<int>(n);
        }
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) {
            source->system_failed = true;
            return AVERROR(errno);
        }
    }
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
    auto* source = static_cast<Source*>(opaque);
    if (source->out_of_work()) return AVERROR_EXIT;
    const int fd = source->fd;
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            source->system_failed = true;
            return AVERROR(errno);
        }
        return std::max<std::int64_t>(0, st.st_size - source->base);
    }
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_SET) {
        if (offset < 0) return AVERROR(EINVAL);
        offset += source->base;
    }
    const off_t at = ::lseek(fd, offset, whence);
    if (at < 0) {
        source->system_failed = true;
        return AVERROR(errno);
    }
    if (at < source->base) {
        // Before the start of the stream: back to it.
        ::lseek(fd, source->base, SEEK_SET);
        return AVERROR(EINVAL);
    }
    return at - source->base;
}

// Embedded pictures a file may carry before the container gives up: each is a stream of FFmpeg's,
// which costs some kilobytes. FFmpeg's default (1000) fails the whole file with "out of memory".
constexpr int MAX_STREAMS = 4096;

// The size of the ID3v2 tag that starts the bytes (header, body and footer); 0 when there is none.
off_t id3v2_size(const std::uint8_t* head, std::size_t size) {
    if (size < 10 || std::memcmp(head, "ID3", 3) != 0 || head[3] == 0xFF || head[4] == 0xFF) return 0;
    off_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (head[i] & 0x80) return 0;
        body = (body << 7) | head[i];
    }
    return 10 + body + ((head[5] & 0x10) ? 10 : 0);
}

// Where the file's leading ID3v2 tags end, as the demuxer finds them (at most 16 of them); 0 when
// it starts with none.
off_t past_id3v2_tags(int fd) {
    off_t past = 0;
    for (int tags = 0; tags < 16; ++tags) {
        std::uint8_t head[10];
        if (::pread(fd, head, sizeof head, past) != static_cast<ssize_t>(sizeof head)) break;
        const off_t size = id3v2_size(head, sizeof head);
        if (size == 0) break;
        past += size;
    }
    return past;
}

// Playlists and manifests (HLS, DASH, ffconcat) name further files and network
// addresses inside their content. A track is one file: the reader opens nothing but
// the file it was given, so that a file's bytes never make the loader fetch a URL or
// read another file.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

struct AvioFree {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

struct FormatFree {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};

// A stream over the source with its own read-ahead buffer. Return: null when memory runs out.
AVIOContext* make_stream(Source& source) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(READ_AHEAD));
    if (!buffer) return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, READ_AHEAD, 0, &source, read_file, nullptr, seek_file);
    if (!io) av_free(buffer);
    return io;
}

bool is_picture(const AVStream* st) { return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// The container described the stream (a picture counts once the container found its codec: the
// probe never decodes one, so its size may stay unknown).
bool has_described_stream(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            if (par->ch_layout.nb_channels > 0 && par->sample_rate > 0) return true;
            break;
        case AVMEDIA_TYPE_VIDEO:
            if (par->codec_id != AV_CODEC_ID_NONE && (is_picture(st) || (par->width > 0 && par->height > 0)))
                return true;
            break;
        default: return true;
        }
    }
    return false;
}

// The decoders that the stream-information probe may open: every one but those of the file's
// embedded pictures, joined by commas; empty when the file has no embedded picture. So the probe
// never decodes a picture: a cover of tens of megapixels would cost it most of a second, only to
// learn its pixel format, against the budget of the audio's header. The cover is decoded on its own
// (analysis::cover_of), under its own limits.
std::string decoders_but_pictures(const AVFormatContext* ctx) {
    std::vector<AVCodecID> pictures;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (is_picture(ctx->streams[i])) pictures.push_back(ctx->streams[i]->codecpar->codec_id);
    }
    std::string list;
    if (pictures.empty()) return list;
    void* at = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&at)) {
        if (!av_codec_is_decoder(codec) || std::ranges::find(pictures, codec->id) != pictures.end()) continue;
        if (!list.empty()) list += ',';
        list += codec->name;
    }
    return list;
}

}  // namespace

std::expected<UniqueFd, std::string> open_media_file(const std::filesystem::path& path) {
    // Non-blocking open: opening a named pipe without a writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno_text(errno, FileAccess::Read));
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno, FileAccess::Read));
    if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR, FileAccess::Read));
    // A pipe, a device or a socket: reading may never end, and the probe must seek.
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("ce n'est pas un fichier ordinaire"));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return std::unexpected(errno_text(errno, FileAccess::Read));
    return file;
}

std::optional<std::string> extension_hint(const std::filesystem::path& path) {
    if (!path.has_extension()) return std::nullopt;
    std::string ext = path.extension().string().substr(1);
    if (ext.empty()) return std::nullopt;
    if (!is_utf8(ext)) return std::nullopt;
    return ext;
}

void Packet::Free::operator()(AVPacket* p) const { av_packet_free(&p); }

Packet::Packet() : pkt_(av_packet_alloc()) {}
Packet::Packet(Packet&&) noexcept = default;
Packet& Packet::operator=(Packet&&) noexcept = default;
Packet::~Packet() = default;
int Packet::track() const { return pkt_->stream_index; }

struct MediaReader::Impl {
    UniqueFd file;
    Source source;  // the callbacks' opaque; stable while Impl lives
    std::unique_ptr<AVIOContext, AvioFree> io;
    std::unique_ptr<AVFormatContext, FormatFree> format;
    // The compressed pictures kept from FFmpeg, read at the first metadata().
    mutable std::optional<std::vector<DeflatedPicture>> compressed;

    ~Impl() {
        format.reset();  // the format context never frees a custom stream itself
        io.reset();
    }
};

MediaReader::MediaReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaReader::MediaReader(MediaReader&&) noexcept = default;
MediaReader& MediaReader::operator=(MediaReader&&) noexcept = default;
MediaReader::~MediaReader() = default;

namespace {

// Why opening the format failed: the error, and whether FFmpeg ran out of room for streams (a tag
// of very many pictures), which reading past that tag may spare.
struct OpenFailure {
    DecodeError error;
    bool out_of_memory = false;
};

}  // namespace

std::expected<MediaReader, DecodeError> MediaReader::open(UniqueFd file, const std::optional<std::string>& hint,
                                                          Use use, std::chrono::nanoseconds work) {
    set_up_ffmpeg();
    auto impl = std::make_unique<Impl>();
    impl->file = std::move(file);
    impl->source.fd = impl->file.get();
    impl->source.until = thread_time() + work;
    if (struct stat st {}; ::fstat(impl->source.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        return std::unexpected(DecodeError{DecodeErrorKind::Io, "fichier vide"});

    // The name only serves the probe's extension matching; nothing is opened by name.
    const std::string name = hint ? "stream." + *hint : std::string();
    // Probes and opens the format over the file from impl.source.base on.
    const auto open_format = [&name, use](Impl& impl) -> std::expected<void, OpenFailure> {
        const auto fail = [](int code) { return std::unexpected(OpenFailure{decode_error_from(code)}); };
        impl.format.reset();
        impl.io.reset();
        if (::lseek(impl.source.fd, impl.source.base, SEEK_SET) != impl.source.base) return fail(AVERROR(errno));
        // The format is probed over a stream of its own: the probe keeps up to a megabyte of the file
        // in its stream's memory, and a tag parser reading from memory never comes back to the budget
        // (50,000 ID3 frames cost FFmpeg minutes). The demuxer's stream then starts afresh, so that
        // its every read of the header and tags goes through read_file.
        const AVInputFormat* format = nullptr;
        {
            std::unique_ptr<AVIOContext, AvioFree> probe(make_stream(impl.source));
            if (!probe) return fail(AVERROR(ENOMEM));
            if (const int r = av_probe_input_buffer2(probe.get(), &format, name.c_str(), nullptr, 0, 0); r < 0) {
                if (impl.source.out_of_work()) return fail(AVERROR_EXIT);
                return fail(r);
            }
        }
        if (::lseek(impl.source.fd, impl.source.base, SEEK_SET) != impl.source.base) return fail(AVERROR(errno));
        impl.io.reset(make_stream(impl.source));
        if (!impl.io) return fail(AVERROR(ENOMEM));
        AVIOContext* io = impl.io.get();

        AVFormatContext* ctx = avformat_alloc_context();
        if (!ctx) return fail(AVERROR(ENOMEM));
        ctx->pb = io;
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        ctx->io_open = refuse_nested_open;
        ctx->interrupt_callback = AVIOInterruptCB{interrupted, &impl.source};
        ctx->max_streams = MAX_STREAMS;
        if (const int r = avformat_open_input(&ctx, name.c_str(), format, nullptr); r < 0) {
            // ctx was freed by FFmpeg. A parser cut short may report anything.
            if (impl.source.out_of_work()) return fail(AVERROR_EXIT);
            // Demuxers report a header that ends too soon as an input/output error.
            if (r == AVERROR(EIO) && !impl.source.system_failed) return fail(AVERROR_EOF);
            return std::unexpected(OpenFailure{decode_error_from(r), r == AVERROR(ENOMEM)});
        }
        impl.format.reset(ctx);
        // Tag parsers go on past failed reads: what they give after the budget ran out is partial.
        if (impl.source.out_of_work()) return fail(AVERROR_EXIT);

        // Fills in codec parameters that some containers leave to the first packets.
        // A failure here is not fatal as long as the container declared its streams.
        if (use == Use::Audio) {
            if (const std::string decoders = decoders_but_pictures(ctx);
                !decoders.empty() && av_opt_set(ctx, "codec_whitelist", decoders.c_str(), 0) < 0)
                return fail(AVERROR(ENOMEM));
            const int r = avformat_find_stream_info(ctx, nullptr);
            if (impl.source.out_of_work()) return fail(AVERROR_EXIT);
            if (r < 0 && ctx->nb_streams == 0) return fail(r);
            // FFmpeg accepts any bytes for some formats when the extension matches; when
            // not one stream of them could be described, the format was not recognised.
            if (ctx->nb_streams > 0 && !has_described_stream(ctx)) return fail(AVERROR_INVALIDDATA);
        }
        return {};
    };
    auto opened = open_format(*impl);
    // A tag of more pictures than FFmpeg takes fails the whole file: it is read again past its
    // leading ID3 tags, without their pictures and tags.
    if (!opened && opened.error().out_of_memory) {
        if (const off_t past = past_id3v2_tags(impl->source.fd); past > 0) {
            impl->source.base = past;
            opened = open_format(*impl);
        }
    }
    if (!opened) return std::unexpected(opened.error().error);
    return MediaReader(std::move(impl));
}

std::optional<MetadataRevision> MediaReader::metadata() const {
    const AVFormatContext* ctx = impl_->format.get();
    MetadataRevision rev;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (!is_picture(st)) continue;
        if (st->attached_pic.size <= 0 || !st->attached_pic.data) continue;
        rev.media.emplace_back(st->attached_pic.data, static_cast<std::size_t>(st->attached_pic.size));
    }
    if (!impl_->compressed) {
        impl_->compressed.emplace();
        for (const HeldPicture& held : impl_->source.tags.pictures()) {
            if (auto picture = read_held_picture(impl_->source.fd, held)) impl_->compressed->push_back(std::move(*picture));
        }
    }
    for (const DeflatedPicture& picture : *impl_->compressed)
        rev.compressed.push_back(CompressedPicture{picture.bytes, picture.skip, picture.declared});
    if (rev.media.empty() && rev.compressed.empty()) return std::nullopt;
    return rev;
}

std::optional<AudioTrack> MediaReader::default_audio_track() const {
    AVFormatContext* ctx = impl_->format.get();
    const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVStream* st = ctx->streams[index];
    AudioTrack track;
    track.id = index;
    track.audio_params = st->codecpar && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                         st->codecpar->codec_id != AV_CODEC_ID_NONE;
    if (st->codecpar && st->codecpar->sample_rate > 0)
        track.rate = static_cast<std::uint32_t>(st->codecpar->sample_rate);
    if (st->duration > 0 && st->time_base.den > 0)
        track.duration_s = static_cast<double>(st->duration) * av_q2d(st->time_base);
    else if (ctx->duration > 0)
        track.duration_s = static_cast<double>(ctx->duration) / AV_TIME_BASE;
    return track;
}

std::expected<bool, DecodeError> MediaReader::next_packet(Packet& packet) {
    av_packet_unref(packet.get());
    // Packets already read ahead need no read, so the budget is looked at here too.
    if (impl_->source.out_of_work_now_and_then()) return std::unexpected(decode_error_from(AVERROR_EXIT));
    const int r = av_read_frame(impl_->format.get(), packet.get());
    if (impl_->source.spent) return std::unexpected(decode_error_from(AVERROR_EXIT));
    if (r == AVERROR_EOF) return false;
    if (r < 0) return std::unexpected(decode_error_from(r));
    return true;
}

void MediaReader::allow_work(std::chrono::nanoseconds work) {
    impl_->source.until = thread_time() + work;
}

}  // namespace platform

namespace platform {

std::expected<AudioDecoder, DecodeError> MediaReader::make_decoder(const AudioTrack& track) const {
    const AVStream* st = impl_->format->streams[track.id];
    return AudioDecoder::create(st->codecpar, st->time_base.num, st->time_base.den);
}

}  // namespace platform

namespace platform {

namespace {

void append_tags(const AVDictionary* dict, std::vector<MediaTag>& out) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)))
        out.push_back(MediaTag{entry->key, entry->value});
}

}  // namespace

std::vector<MediaTag> MediaReader::tags() const {
    const AVFormatContext* ctx = impl_->format.get();
    std::vector<MediaTag> out;
    append_tags(ctx->metadata, out);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || is_picture(st))
            continue;
        append_tags(st->metadata, out);
    }
    return out;
}

std::vector<MediaTag> id3v1_behind_id3v2(const std::filesystem::path& path) {
    constexpr off_t ID3V1_SIZE = 128;
    auto file = open_media_file(path);  // a regular file only
    if (!file) return {};
    const int fd = file->get();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < ID3V1_SIZE) return {};
    char tag[3];
    if (::pread(fd, tag, sizeof tag, st.st_size - ID3V1_SIZE) != sizeof tag || std::memcmp(tag, "TAG", 3) != 0)
        return {};
    // The audio starts past the ID3v2 tags at the front.
    const off_t audio = past_id3v2_tags(fd);
    if (audio >= st.st_size - ID3V1_SIZE) return {};
    if (audio == 0) return {};  // no ID3v2 tag: the demuxer reads the ID3v1 tag itself

    // The demuxer reads the ID3v1 tag of a stream that starts where the audio does.
    set_up_ffmpeg();
    Source source;
    source.fd = fd;
    source.base = audio;
    source.until = thread_time() + HEADER_WORK;
    if (::lseek(fd, audio, SEEK_SET) != audio) return {};
    std::unique_ptr<AVIOContext, AvioFree> io(make_stream(source));
    if (!io) return {};
    const AVInputFormat* mp3 = av_find_input_format("mp3");
    AVFormatContext* ctx = avformat_alloc_context();
    if (!mp3 || !ctx) {
        avformat_free_context(ctx);
        return {};
    }
    ctx->pb = io.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = refuse_nested_open;
    ctx->interrupt_callback = AVIOInterruptCB{interrupted, &source};
    if (avformat_open_input(&ctx, "", mp3, nullptr) < 0) return {};  // ctx was freed by FFmpeg
    const std::unique_ptr<AVFormatContext, FormatFree> format(ctx);
    if (source.out_of_work()) return {};  // what a parser cut short gives is partial
    std::vector<MediaTag> out;
    append_tags(ctx->metadata, out);
    return out;
}

}  // namespace platform
