/*
 * Decodes one audio stream with FFmpeg. create builds and opens a codec context from the stream's
 * parameters and time base. decode sends a packet and then drains every frame it yields, while
 * flush sends the end-of-stream marker and drains the rest. Each frame passes through
 * convert_and_send, which hands packed float samples to the sink without copying and runs other
 * formats through a cached SwrContext into a reusable buffer. The span in each AudioBuffer points
 * into the current frame or into `converted`, so it is only valid until the next frame is handled.
 */
#include "platform/media/audio_decoder.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/media/media_reader.h"

namespace platform {

namespace {

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

}  // namespace

// Holds all FFmpeg state, so the header needs only forward declarations. Moving an AudioDecoder
// moves this pointer.
struct AudioDecoder::Impl {
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
    // Sample conversion to interleaved float, rebuilt when the buffers' layout changes.
    std::unique_ptr<SwrContext, SwrFree> swr;
    // The format, channel count and rate the current `swr` was built for. Each frame is compared
    // against them.
    int swr_format = -1;
    int swr_channels = -1;
    int swr_rate = -1;
    // Only ever grows. It is reused for every frame, so conversion stops allocating once it is
    // large enough for the biggest frame.
    std::vector<float> converted;

    std::expected<void, DecodeError> convert_and_send(const BufferSink& sink);
    std::expected<void, DecodeError> drain(const BufferSink& sink);
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioDecoder::AudioDecoder(AudioDecoder&&) noexcept = default;
AudioDecoder& AudioDecoder::operator=(AudioDecoder&&) noexcept = default;
AudioDecoder::~AudioDecoder() = default;

std::expected<AudioDecoder, DecodeError> AudioDecoder::create(const AVCodecParameters* params,
                                                              int time_base_num, int time_base_den) {
    // No decoder for the codec id yields an Unsupported error naming that codec.
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec)
        return std::unexpected(DecodeError{DecodeErrorKind::Unsupported,
                                           std::string("aucun décodeur pour ") + avcodec_get_name(params->codec_id)});
    auto impl = std::make_unique<Impl>();
    impl->codec.reset(avcodec_alloc_context3(codec));
    // The frame is allocated by Impl's member initializer. Both allocations are checked here and
    // reported as ENOMEM, which sorts into the Limit kind.
    if (!impl->codec || !impl->frame) return std::unexpected(decode_error_from(AVERROR(ENOMEM)));
    if (const int r = avcodec_parameters_to_context(impl->codec.get(), params); r < 0)
        return std::unexpected(decode_error_from(r));
    // Set before avcodec_open2, so the decoder reads packet timestamps in the stream's own time
    // base.
    impl->codec->pkt_timebase = AVRational{time_base_num, time_base_den};
    if (const int r = avcodec_open2(impl->codec.get(), codec, nullptr); r < 0)
        return std::unexpected(decode_error_from(r));
    return AudioDecoder(std::move(impl));
}

std::expected<void, DecodeError> AudioDecoder::Impl::convert_and_send(const BufferSink& sink) {
    AVFrame* f = frame.get();
    const int channels = f->ch_layout.nb_channels;
    const int n = f->nb_samples;
    // A missing or negative sample rate is reported as 0.
    const std::uint32_t rate = f->sample_rate > 0 ? static_cast<std::uint32_t>(f->sample_rate) : 0;
    // A frame with no samples or no channels still reaches the sink, as an empty buffer.
    if (n <= 0 || channels <= 0) {
        sink(AudioBuffer{static_cast<unsigned>(channels > 0 ? channels : 0), rate, {}});
        return {};
    }
    // Packed float keeps every channel interleaved in plane 0. For example, 1024 samples of stereo
    // are passed as a span of 2048 floats, with no copy.
    if (f->format == AV_SAMPLE_FMT_FLT) {
        const auto* data = reinterpret_cast<const float*>(f->extended_data[0]);
        sink(AudioBuffer{static_cast<unsigned>(channels), rate,
                         {data, static_cast<std::size_t>(n) * static_cast<std::size_t>(channels)}});
        return {};
    }
    // The converter is rebuilt whenever the format, channel count or rate differs from those it
    // was built for. The first converted frame always builds it.
    if (!swr || swr_format != f->format || swr_channels != channels || swr_rate != f->sample_rate) {
        swr.reset();
        // Same layout on both sides: a format conversion only, never a channel mix.
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels);
        // The same rate is used for input and output, so nothing is resampled. The fallback only
        // has to be a valid rate.
        const int rate_in = f->sample_rate > 0 ? f->sample_rate : 44100;
        SwrContext* s = nullptr;
        int r = swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_FLT, rate_in, &layout,
                                    static_cast<AVSampleFormat>(f->format), rate_in, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (r >= 0) r = swr_init(s);
        // The context is freed and `swr` stays null, so the next frame tries to build it again.
        if (r < 0) {
            swr_free(&s);
            return std::unexpected(decode_error_from(r));
        }
        swr.reset(s);
        // The cache fields are recorded only after swr_init succeeded.
        swr_format = f->format;
        swr_channels = channels;
        swr_rate = f->sample_rate;
    }
    const std::size_t total = static_cast<std::size_t>(n) * static_cast<std::size_t>(channels);
    // Input and output rates match, so n * channels floats hold all the output.
    if (converted.size() < total) converted.resize(total);
    auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
    // `got` may be smaller than n, so the span sent below covers only got * channels floats.
    const int got = swr_convert(swr.get(), &out, n, const_cast<const std::uint8_t**>(f->extended_data), n);
    if (got < 0) return std::unexpected(decode_error_from(got));
    sink(AudioBuffer{static_cast<unsigned>(channels), rate,
                     {converted.data(), static_cast<std::size_t>(got) * static_cast<std::size_t>(channels)}});
    return {};
}

std::expected<void, DecodeError> AudioDecoder::Impl::drain(const BufferSink& sink) {
    for (;;) {
        // Frames are received until EAGAIN (the decoder wants more input) or EOF (it is fully
        // flushed). Both of these end the loop as success.
        const int r = avcodec_receive_frame(codec.get(), frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
        if (r < 0) return std::unexpected(decode_error_from(r));
        auto sent = convert_and_send(sink);
        // The frame is released before the result is checked, so it is clean for reuse even when
        // conversion failed.
        av_frame_unref(frame.get());
        if (!sent) return sent;
    }
}

std::expected<void, DecodeError> AudioDecoder::decode(const Packet& packet, const BufferSink& sink) {
    int r = avcodec_send_packet(impl_->codec.get(), packet.get());
    // EAGAIN on send means the decoder still holds output. Once drained, a second EAGAIN is
    // reported as invalid data, which sorts as Malformed.
    if (r == AVERROR(EAGAIN)) {
        // Output left over from an earlier error: hand it over, then try once more.
        if (auto d = impl_->drain(sink); !d) return d;
        r = avcodec_send_packet(impl_->codec.get(), packet.get());
        if (r == AVERROR(EAGAIN)) return std::unexpected(decode_error_from(AVERROR_INVALIDDATA));
    }
    if (r < 0) return std::unexpected(decode_error_from(r));
    return impl_->drain(sink);
}

std::expected<void, DecodeError> AudioDecoder::flush(const BufferSink& sink) {
    // A null packet switches the decoder into draining. EOF here means it was already flushed, and
    // drain then returns at once.
    const int r = avcodec_send_packet(impl_->codec.get(), nullptr);
    if (r < 0 && r != AVERROR_EOF) return std::unexpected(decode_error_from(r));
    return impl_->drain(sink);
}

}  // namespace platform
