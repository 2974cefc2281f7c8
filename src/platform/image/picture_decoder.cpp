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

// Converts and scales a decoded frame to a box-fitting RGBA image in one pass, with the same
// result on every processor.
std::optional<Image> to_thumbnail(const AVFrame& frame, std::uint32_t box) {
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    const auto [format, full_range] = scaler_input(static_cast<AVPixelFormat>(frame.format));
    if (!sws_isSupportedInput(format)) return std::nullopt;
    const auto [w, h] = fit_size(static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height), box);
    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(frame.width, frame.height, format, static_cast<int>(w),
                                                                   static_cast<int>(h), AV_PIX_FMT_RGBA,
                                                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT |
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
    Image out;
    out.width = w;
    out.height = h;
    // Rows padded so that the scaler's vector code may write whole blocks.
    const int stride = FFALIGN(static_cast<int>(w) * 4, static_cast<int>(ALIGN));
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * h + ALIGN);
    std::uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {stride, 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, dst, dst_stride) != static_cast<int>(h))
        return std::nullopt;
    out.rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(out.rgba.data() + std::size_t{y} * w * 4, rows.data() + std::size_t{y} * stride, std::size_t{w} * 4);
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
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers without a length: TEM, RSTn; SOS or EOI before any frame header ends the search.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (length < 2) return std::nullopt;
        // SOF0..SOF15, but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
            const std::uint32_t height = (std::uint32_t{bytes[at + 5]} << 8) | bytes[at + 6];
            const std::uint32_t width = (std::uint32_t{bytes[at + 7]} << 8) | bytes[at + 8];
            return std::pair{width, height};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

int jpeg_reduction(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    const std::uint32_t larger = std::max(width, height);
    int reduction = 0;
    while (reduction < 3 && ((larger + (2u << reduction) - 1) >> (reduction + 1)) >= box) ++reduction;
    return reduction;
}

std::optional<Image> decode_picture(std::span<const std::uint8_t> bytes, std::uint32_t box) {
    const auto format = picture_format(bytes);
    if (!format || box == 0 || box > (1u << 15) || bytes.size() > static_cast<std::size_t>(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return std::nullopt;
    av_log_set_level(AV_LOG_FATAL);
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

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame || av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) return std::nullopt;
    std::memcpy(packet->data, bytes.data(), bytes.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return std::nullopt;
    int r = avcodec_receive_frame(ctx.get(), frame.get());
    if (r == AVERROR(EAGAIN)) {
        if (avcodec_send_packet(ctx.get(), nullptr) < 0) return std::nullopt;
        r = avcodec_receive_frame(ctx.get(), frame.get());
    }
    if (r < 0) return std::nullopt;
    return to_thumbnail(*frame, box);
}

}  // namespace platform
