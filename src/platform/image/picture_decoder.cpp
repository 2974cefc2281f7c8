// Pictures from the user's files through FFmpeg's image decoders and libswscale.
#include "platform/image/picture_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// Frame rows are aligned for the decoders' vector code.
constexpr std::size_t ALIGN = 64;

struct CodecFree {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* sws) const { sws_freeContext(sws); }
};

void free_frame_memory(void* start, std::uint8_t*) { std::free(start); }

// Frame memory of our own: refused past MAX_PICTURE_BYTES, so that a small file declaring a deep
// picture is turned down before its decoder decompresses anything; zeroed, so that a picture cut
// short shows black rather than what the memory held before. Allocated outside FFmpeg's own
// per-allocation cap, which is lower than a large real cover.
int get_frame_memory(AVCodecContext* ctx, AVFrame* frame, int) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    int width = frame->width, height = frame->height;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(ctx, &width, &height, align);
    int linesizes[4] = {};
    if (av_image_fill_linesizes(linesizes, format, width) < 0) return AVERROR(EINVAL);
    ptrdiff_t strides[4] = {};
    for (int i = 0; i < 4; ++i) {
        linesizes[i] = FFALIGN(linesizes[i], static_cast<int>(ALIGN));
        strides[i] = linesizes[i];
    }
    std::size_t planes[4] = {};
    if (av_image_fill_plane_sizes(planes, format, height, strides) < 0) return AVERROR(EINVAL);
    std::size_t total = 0;
    for (const std::size_t plane : planes) total += plane;
    if (total == 0 || total > MAX_PICTURE_BYTES) return AVERROR(ENOMEM);
    // Room to align the start, and the padding decoders may read past the last row.
    void* start = std::calloc(1, total + ALIGN + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!start) return AVERROR(ENOMEM);
    auto* data = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(start) + ALIGN - 1) & ~(ALIGN - 1));
    frame->buf[0] = av_buffer_create(data, static_cast<std::size_t>(total), free_frame_memory, start, 0);
    if (!frame->buf[0]) {
        std::free(start);
        return AVERROR(ENOMEM);
    }
    if (av_image_fill_pointers(frame->data, format, height, data, linesizes) < 0) return AVERROR(EINVAL);
    for (int i = 0; i < 4; ++i) frame->linesize[i] = linesizes[i];
    frame->extended_data = frame->data;
    return 0;
}

// The format libswscale takes for a decoded one, and whether its samples use the full range (the
// JPEG variants of YUV, which libswscale wants named by their range instead).
std::pair<AVPixelFormat, bool> scaler_input(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return {AV_PIX_FMT_YUV420P, true};
    case AV_PIX_FMT_YUVJ422P: return {AV_PIX_FMT_YUV422P, true};
    case AV_PIX_FMT_YUVJ444P: return {AV_PIX_FMT_YUV444P, true};
    case AV_PIX_FMT_YUVJ440P: return {AV_PIX_FMT_YUV440P, true};
    case AV_PIX_FMT_YUVJ411P: return {AV_PIX_FMT_YUV411P, true};
    default: return {format, false};
    }
}

// The largest reduction one pass of the scaler is given: past some 85 times its filters lose their
// precision and the colours drift (a picture 1 pixel wide and 50,000 tall came out a fifth off).
constexpr std::uint32_t MAX_PASS_REDUCTION = 16;

// Pixels of one pass's result: RGBA rows padded so that the scaler's vector code may write whole
// blocks.
struct Scaled {
    std::vector<std::uint8_t> rows;
    int stride = 0;
    std::uint32_t width = 0, height = 0;
};

// Converts and scales `width` × `height` pixels of `format` to `to_width` × `to_height` RGBA, with
// the same result on every processor. Colour is read at full width from RGB pictures: read at half
// width, a picture a few pixels wide lost a fifth of its red.
std::optional<Scaled> scale(const std::uint8_t* const data[4], const int linesize[4], int width, int height,
                            AVPixelFormat format, std::uint32_t to_width, std::uint32_t to_height) {
    const auto [input, full_range] = scaler_input(format);
    if (!sws_isSupportedInput(input)) return std::nullopt;
    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(width, height, input, static_cast<int>(to_width),
                                                                   static_cast<int>(to_height), AV_PIX_FMT_RGBA,
                                                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INP |
                                                                       SWS_FULL_CHR_H_INT,
                                                                   nullptr, nullptr, nullptr));
    if (!scaler) return std::nullopt;
    if (full_range) {
        int* inverse = nullptr;
        int* table = nullptr;
        int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler.get(), &inverse, &src_range, &table, &dst_range, &brightness, &contrast,
                                     &saturation) >= 0)
            sws_setColorspaceDetails(scaler.get(), inverse, 1, table, dst_range, brightness, contrast, saturation);
    }
    Scaled out;
    out.width = to_width;
    out.height = to_height;
    out.stride = FFALIGN(static_cast<int>(to_width) * 4, static_cast<int>(ALIGN));
    out.rows.resize(static_cast<std::size_t>(out.stride) * to_height + ALIGN);
    std::uint8_t* dst[4] = {out.rows.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {out.stride, 0, 0, 0};
    if (sws_scale(scaler.get(), data, linesize, 0, height, dst, dst_stride) != static_cast<int>(to_height))
        return std::nullopt;
    return out;
}

// Converts and scales a decoded frame to a box-fitting RGBA image, in passes of at most
// MAX_PASS_REDUCTION times in each direction.
std::optional<Image> to_thumbnail(const AVFrame& frame, std::uint32_t box) {
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    const auto [w, h] = fit_size(static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height), box);
    std::optional<Scaled> pass;
    for (;;) {
        const std::uint32_t from_w = pass ? pass->width : static_cast<std::uint32_t>(frame.width);
        const std::uint32_t from_h = pass ? pass->height : static_cast<std::uint32_t>(frame.height);
        const std::uint32_t to_w = std::max(w, (from_w + MAX_PASS_REDUCTION - 1) / MAX_PASS_REDUCTION);
        const std::uint32_t to_h = std::max(h, (from_h + MAX_PASS_REDUCTION - 1) / MAX_PASS_REDUCTION);
        if (pass) {
            const std::uint8_t* const data[4] = {pass->rows.data(), nullptr, nullptr, nullptr};
            const int linesize[4] = {pass->stride, 0, 0, 0};
            pass = scale(data, linesize, static_cast<int>(from_w), static_cast<int>(from_h), AV_PIX_FMT_RGBA, to_w, to_h);
        } else {
            pass = scale(frame.data, frame.linesize, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                         to_w, to_h);
        }
        if (!pass) return std::nullopt;
        if (to_w == w && to_h == h) break;
    }
    Image out;
    out.width = w;
    out.height = h;
    out.rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(out.rgba.data() + std::size_t{y} * w * 4, pass->rows.data() + std::size_t{y} * pass->stride,
                    std::size_t{w} * 4);
    return out;
}

AVCodecID codec_of(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg: return AV_CODEC_ID_MJPEG;
    case PictureFormat::Png: return AV_CODEC_ID_PNG;
    case PictureFormat::Gif: return AV_CODEC_ID_GIF;
    case PictureFormat::Bmp: return AV_CODEC_ID_BMP;
    }
    return AV_CODEC_ID_NONE;
}

}  // namespace

std::optional<PictureFormat> picture_format(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) return PictureFormat::Jpeg;
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return PictureFormat::Png;
    if (starts_with(bytes, {'G', 'I', 'F', '8', '7', 'a'}) || starts_with(bytes, {'G', 'I', 'F', '8', '9', 'a'}))
        return PictureFormat::Gif;
    if (starts_with(bytes, {'B', 'M'})) return PictureFormat::Bmp;
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::span<const std::uint8_t> bytes) {
    if (!starts_with(bytes, {0xFF, 0xD8})) return std::nullopt;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return size;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers without a length: TEM, RSTn.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // A scan before any frame header: no picture; the end of the picture: the search is done.
        if (marker == 0xD9 || (marker == 0xDA && !size)) return size;
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (length < 2) return size;
        // SOF0..SOF15, but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 9 > bytes.size()) return size;
            const std::uint32_t height = (std::uint32_t{bytes[at + 5]} << 8) | bytes[at + 6];
            const std::uint32_t width = (std::uint32_t{bytes[at + 7]} << 8) | bytes[at + 8];
            size = size ? std::pair{std::max(size->first, width), std::max(size->second, height)} : std::pair{width, height};
        }
        at += 2 + length;
        if (marker != 0xDA) continue;
        // Past a scan's header, its coded data up to the next marker that is neither a stuffed
        // zero nor a restart.
        while (at + 1 < bytes.size() &&
               !(bytes[at] == 0xFF && bytes[at + 1] != 0 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)))
            ++at;
    }
    return size;
}

int jpeg_reduction(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    const std::uint32_t larger = std::max(width, height);
    int reduction = 0;
    while (reduction < 3 && ((larger + (2u << reduction) - 1) >> (reduction + 1)) >= box) ++reduction;
    return reduction;
}

namespace {

void keep_bytes(void*, std::uint8_t*) {}

// Decodes the picture held by `packet` (whose bytes are `bytes`).
std::optional<Image> decode_packet(std::span<const std::uint8_t> bytes, AVPacket& packet, std::uint32_t box) {
    const auto format = picture_format(bytes);
    if (!format || box == 0 || box > (1u << 15)) return std::nullopt;
    const AVCodec* codec = avcodec_find_decoder(codec_of(*format));
    if (!codec || !(codec->capabilities & AV_CODEC_CAP_DR1)) return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecFree> ctx(avcodec_alloc_context3(codec));
    if (!ctx) return std::nullopt;
    ctx->thread_count = 1;
    // The same pixels on every processor: the cover of a file never depends on the machine.
    ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    ctx->max_pixels = static_cast<std::int64_t>(MAX_PICTURE_PIXELS);
    ctx->get_buffer2 = get_frame_memory;
    if (*format == PictureFormat::Jpeg) {
        const auto size = jpeg_size(bytes);
        if (!size || std::uint64_t{size->first} * size->second > MAX_PICTURE_PIXELS) return std::nullopt;
        ctx->lowres = std::min<int>(jpeg_reduction(size->first, size->second, box), codec->max_lowres);
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return std::nullopt;

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame) return std::nullopt;
    packet.flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(ctx.get(), &packet) < 0) return std::nullopt;
    int r = avcodec_receive_frame(ctx.get(), frame.get());
    if (r == AVERROR(EAGAIN)) {
        if (avcodec_send_packet(ctx.get(), nullptr) < 0) return std::nullopt;
        r = avcodec_receive_frame(ctx.get(), frame.get());
    }
    if (r < 0) return std::nullopt;
    return to_thumbnail(*frame, box);
}

}  // namespace

std::optional<Image> decode_picture(std::span<const std::uint8_t> bytes, std::uint32_t box) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return std::nullopt;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) return std::nullopt;
    if (!bytes.empty()) std::memcpy(packet->data, bytes.data(), bytes.size());
    return decode_packet(bytes, *packet, box);
}

std::optional<Image> decode_padded_picture(std::span<const std::uint8_t> bytes, std::uint32_t box) {
    static_assert(PICTURE_PADDING >= AV_INPUT_BUFFER_PADDING_SIZE);
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) - PICTURE_PADDING) return std::nullopt;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) return std::nullopt;
    // The decoder reads the caller's bytes where they are: a cover of tens of megabytes is not
    // held twice.
    packet->buf = av_buffer_create(const_cast<std::uint8_t*>(bytes.data()), bytes.size() + PICTURE_PADDING, keep_bytes,
                                   nullptr, AV_BUFFER_FLAG_READONLY);
    if (!packet->buf) return std::nullopt;
    packet->data = packet->buf->data;
    packet->size = static_cast<int>(bytes.size());
    return decode_packet(bytes, *packet, box);
}

}  // namespace platform
