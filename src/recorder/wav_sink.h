// 24-bit stereo PCM WAV writer.
//
// The 44-byte header is written with both size fields 0; finish() fills them in.
// A file whose recording failed keeps 0 in both until settle_wav() is called on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "recorder/buffered_writer.h"
#include "recorder/sink.h"

namespace recorder {

// Largest data size the header can state: 2^32 - 37, so that 36 + size fits 32 bits.
inline constexpr std::uint64_t WAV_MAX_DATA_BYTES = 4294967259ull;

// One sample as a signed 24-bit value: clamped to -1..1 (NaN gives 0), times
// 8388607, rounded half away from zero. Range -8388607..8388607.
std::int32_t to_int24(float sample);

// The 44-byte header of a 24-bit stereo WAV at `rate` Hz as written while recording:
// both size fields 0.
std::array<std::uint8_t, 44> wav_header(std::uint32_t rate);

struct WavSizes {
    std::uint32_t riff;  // 36 + data
    std::uint32_t data;  // sample bytes, capped at WAV_MAX_DATA_BYTES
};
// The size fields that finish() writes for `data_bytes` sample bytes.
WavSizes wav_sizes(std::uint64_t data_bytes);

// Makes a WAV file cut short by a write error say what it holds: a partial last frame is
// cut off, and both size fields are written for the whole frames that reached the file.
// Only bytes inside the file are written, so this works on a full disk.
// Return: the sample bytes the file holds, or "écriture : {}" with the system's text (a
// file shorter than its header, or not a regular file, holds nothing).
std::expected<std::uint64_t, std::string> settle_wav(int fd);

class WavSink final : public Sink {
public:
    // Takes the open, empty recording file; the header goes into the write buffer.
    WavSink(platform::UniqueFd file, std::uint32_t rate);

    std::expected<void, std::string> write(std::span<const float> samples) override;
    std::expected<void, std::string> finish() override;

    // Sample bytes handed to write() so far, 3 per sample.
    std::uint64_t data_bytes() const { return data_bytes_; }

private:
    BufferedWriter out_;
    std::uint64_t data_bytes_ = 0;
    std::vector<std::uint8_t> bytes_;  // conversion buffer, reused from block to block
};

}  // namespace recorder
