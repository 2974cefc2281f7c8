/*
 * Encodes interleaved stereo float blocks to MP3 through a table of LAME functions and writes the
 * bytes out through a BufferedWriter. create() configures the encoder before the sink is built, so
 * a sink only exists with an encoder that accepted every setting. write() encodes each block into
 * one reused buffer grown to LAME's worst case, and finish() drains the frames LAME held back,
 * then closes encoder and file whatever failed first.
 */
#include "recorder/mp3_sink.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

namespace recorder {

namespace {

// Room for what lame_encode_flush may return, and the fixed part added to every encoding buffer.
constexpr std::size_t FLUSH_BYTES = 7200;

std::string other(int code) { return fmt::format("Other({})", code); }

// LAME takes int sizes; a larger size_t is capped at INT_MAX rather than wrapping negative.
int clamp_int(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

// Writes the first `bytes` bytes of `buf`, where LAME put its output; a negative
// count is LAME's error code instead.
std::expected<void, std::string> write_encoded(BufferedWriter& out, const std::vector<unsigned char>& buf,
                                               int bytes) {
    if (bytes < 0) return std::unexpected(fmt::format("MP3 : {}", lame_encode_error_name(bytes)));
    return out.write(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(bytes)));
}

}  // namespace

const LameApi& system_lame() {
    static const LameApi api{
        lame_init,
        lame_set_num_channels,
        lame_set_in_samplerate,
        lame_set_brate,
        lame_set_quality,
        lame_init_params,
        lame_encode_buffer_interleaved_ieee_float,
        lame_encode_flush,
        lame_close,
    };
    return api;
}

std::string lame_init_error_name(int code) {
    switch (code) {
        case -1: return "Generic";
        case -10: return "NoMem";
        case -11: return "BadBRate";
        case -12: return "BadSampleFreq";
        case -13: return "InternalError";
        default: return other(code);
    }
}

std::string lame_encode_error_name(int code) {
    switch (code) {
        case -1: return "BufferTooSmall";
        case -2: return "NoMem";
        case -3: return "InvalidState";
        case -4: return "PsychoAcoustic";
        default: return other(code);
    }
}

std::expected<std::unique_ptr<Mp3Sink>, std::string> Mp3Sink::create(platform::UniqueFd file, const LameApi& lame) {
    // The handle's deleter calls the table's close, so every early return below releases the
    // encoder.
    LameHandle handle(lame.init(), LameCloser{&lame});
    if (!handle) return std::unexpected(std::string("MP3 : LAME indisponible"));
    lame_t h = handle.get();
    // In this order; the first refusal closes the encoder (the handle's owner) and the file.
    int code = lame.set_num_channels(h, 2);
    if (code >= 0) code = lame.set_in_samplerate(h, 44100);
    if (code >= 0) code = lame.set_brate(h, 320);
    if (code >= 0) code = lame.set_quality(h, 0);
    if (code >= 0) code = lame.init_params(h);
    if (code < 0) return std::unexpected(fmt::format("MP3 : {}", lame_init_error_name(code)));
    return std::unique_ptr<Mp3Sink>(new Mp3Sink(std::move(file), std::move(handle), lame));
}

Mp3Sink::Mp3Sink(platform::UniqueFd file, LameHandle lame, const LameApi& api)
    : api_(&api), out_(std::move(file)), lame_(std::move(lame)) {}

std::expected<void, std::string> Mp3Sink::write(std::span<const float> samples) {
    if (samples.empty()) return {};
    // Frames are sample pairs; an odd trailing sample is not passed to LAME.
    std::size_t frames = samples.size() / 2;
    // LAME's worst case: 1.25 x frames + 7200 bytes.
    std::size_t need = frames + (frames + 3) / 4 + FLUSH_BYTES;
    // For 1024 frames: 1024 + 256 + 7200 = 8480 bytes; the buffer only grows, so later blocks
    // reuse it.
    if (buf_.size() < need) buf_.resize(need);
    int bytes = api_->encode_interleaved_float(lame_.get(), samples.data(), clamp_int(frames), buf_.data(),
                                               clamp_int(buf_.size()));
    return write_encoded(out_, buf_, bytes);
}

std::expected<void, std::string> Mp3Sink::finish() {
    auto steps = [&]() -> std::expected<void, std::string> {
        // The flush needs at least FLUSH_BYTES even when no block was ever written.
        if (buf_.size() < FLUSH_BYTES) buf_.resize(FLUSH_BYTES);
        int bytes = api_->flush(lame_.get(), buf_.data(), clamp_int(buf_.size()));
        if (auto r = write_encoded(out_, buf_, bytes); !r) return r;
        return out_.flush();
    };
    auto done = steps();
    // The encoder and the file are closed after steps() whatever it returned; an error from
    // steps() is reported ahead of one from the close.
    lame_.reset();
    auto closed = out_.close();
    if (!done) return done;
    return closed;
}

}  // namespace recorder
