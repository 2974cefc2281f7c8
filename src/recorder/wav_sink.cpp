/*
 * Writes 24-bit stereo PCM WAV files and repairs ones cut short. The constructor puts the 44-byte
 * header, with both size fields 0, into the write buffer. write() turns each float into three
 * little-endian bytes and counts them. finish() flushes, writes the two size fields at offsets 4
 * and 40, and closes. settle_wav() works on a bare descriptor after a failure: it sizes the file
 * from its length on disk instead of from a count.
 */
#include "recorder/wav_sink.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace recorder {

namespace {

// Little-endian: the low byte comes first, as RIFF requires.
void put_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, 4> le32(std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    put_u32(bytes.data(), value);
    return bytes;
}

}  // namespace

// Example: 0.5 scales to 4194303.5 and rounds to 4194304; -2 clamps to -1, which gives -8388607.
std::int32_t to_int24(float sample) {
    if (std::isnan(sample)) return 0;
    float scaled = std::clamp(sample, -1.0f, 1.0f) * 8388607.0f;
    return static_cast<std::int32_t>(std::round(scaled));  // std::round: half away from zero
}

WavSizes wav_sizes(std::uint64_t data_bytes) {
    // The cap keeps 36 + data within 32 bits: at the cap, riff is 2^32 - 1. Example: 6000 bytes
    // gives riff 6036, data 6000.
    auto data = static_cast<std::uint32_t>(std::min(data_bytes, WAV_MAX_DATA_BYTES));
    return {36 + data, data};
}

std::array<std::uint8_t, 44> wav_header(std::uint32_t rate) {
    std::array<std::uint8_t, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16);
    put_u16(&h[20], 1);  // PCM
    put_u16(&h[22], 2);  // channels
    put_u32(&h[24], rate);
    // Two channels of 3 bytes each make 6 bytes per frame, so 48000 Hz gives 288000.
    put_u32(&h[28], rate * 6);  // byte rate
    put_u16(&h[32], 6);         // block align
    put_u16(&h[34], 24);        // bits per sample
    std::memcpy(&h[36], "data", 4);
    return h;
}

std::expected<std::uint64_t, std::string> settle_wav(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(write_error(errno));
    if (!S_ISREG(st.st_mode) || st.st_size < 44) return std::unexpected(write_error(ENODATA));
    // Drops a trailing partial frame. Example: a 53-byte file gives (53 - 44) / 6 * 6 = 6, and the
    // file is cut to 50.
    const std::uint64_t data = (static_cast<std::uint64_t>(st.st_size) - 44) / 6 * 6;
    // The file is truncated only when a partial frame trails, and only made shorter, so a full
    // disk does not stop it.
    if (44 + data != static_cast<std::uint64_t>(st.st_size) && ::ftruncate(fd, static_cast<off_t>(44 + data)) != 0)
        return std::unexpected(write_error(errno));
    const WavSizes sizes = wav_sizes(data);
    for (auto [offset, value] : {std::pair{4, sizes.riff}, std::pair{40, sizes.data}}) {
        if (::pwrite(fd, le32(value).data(), 4, offset) != 4) return std::unexpected(write_error(errno));
    }
    return data;
}

WavSink::WavSink(platform::UniqueFd file, std::uint32_t rate) : out_(std::move(file)) {
    auto header = wav_header(rate);
    (void)out_.write(header);  // 44 bytes into an empty 8192-byte buffer: only buffered
}

std::expected<void, std::string> WavSink::write(std::span<const float> samples) {
    bytes_.resize(samples.size() * 3);
    std::uint8_t* at = bytes_.data();
    for (float sample : samples) {
        // The two's-complement bits survive the cast, so the low three bytes encode the signed
        // 24-bit value: -1 gives FF FF FF.
        auto value = static_cast<std::uint32_t>(to_int24(sample));
        at[0] = static_cast<std::uint8_t>(value);
        at[1] = static_cast<std::uint8_t>(value >> 8);
        at[2] = static_cast<std::uint8_t>(value >> 16);
        at += 3;
    }
    // Counted before the write's result is known, so a failed block is still included in the
    // count.
    data_bytes_ += bytes_.size();
    return out_.write(bytes_);
}

std::expected<void, std::string> WavSink::finish() {
    WavSizes sizes = wav_sizes(data_bytes_);
    // Overwrites the 32-bit field at `offset` and flushes it.
    auto patch = [&](std::uint64_t offset, std::uint32_t value) -> std::expected<void, std::string> {
        if (auto r = out_.seek(offset); !r) return r;
        if (auto r = out_.write(le32(value)); !r) return r;
        return out_.flush();
    };
    auto steps = [&]() -> std::expected<void, std::string> {
        // The buffered samples go out before seeking back, so they land at their place after the
        // header rather than being overwritten by the patches.
        if (auto r = out_.flush(); !r) return r;
        if (auto r = patch(4, sizes.riff); !r) return r;
        return patch(40, sizes.data);
    };
    auto done = steps();
    // Close runs even when the steps failed. The steps' error is reported ahead of any close
    // error.
    auto closed = out_.close();
    if (!done) return done;
    return closed;
}

}  // namespace recorder
