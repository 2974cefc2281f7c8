// Test helper: reads back a 24-bit stereo WAV written by the recorder, checking
// every header field on the way.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace recorder_test {

// A file that cannot be opened yields an empty vector, which `read_wav` then rejects as shorter
// than a header.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian. The top byte is widened to uint32 before the 24-bit shift, so it never shifts
    // into the sign bit of int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

inline std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct Wav {
    std::uint32_t rate = 0;
    std::uint32_t riff_size = 0;
    std::uint32_t data_size = 0;
    std::vector<std::int32_t> samples;  // interleaved, signed 24-bit values
    std::size_t frames() const { return samples.size() / 2; }
    // Divides by 8388607, the full scale that `to_int24` writes, so 1.0 in maps back to 1.0.
    float sample(std::size_t i) const { return static_cast<float>(samples[i]) / 8388607.0f; }
};

// The file's header and samples; nullopt (with `why`) when anything is off.
inline std::optional<Wav> read_wav(const std::filesystem::path& path, std::string* why = nullptr) {
    auto fail = [&](const char* reason) -> std::optional<Wav> {
        if (why) *why = reason;
        return std::nullopt;
    };
    auto b = read_bytes(path);
    if (b.size() < 44) return fail("shorter than a header");
    if (std::memcmp(&b[0], "RIFF", 4) || std::memcmp(&b[8], "WAVE", 4) || std::memcmp(&b[12], "fmt ", 4) ||
        std::memcmp(&b[36], "data", 4))
        return fail("chunk ids");
    // Requires a 16-byte fmt chunk, PCM (1), 2 channels, a 6-byte frame (2 × 3 bytes) and 24 bits
    // per sample.
    if (u32_at(b, 16) != 16 || u16_at(b, 20) != 1 || u16_at(b, 22) != 2 || u16_at(b, 32) != 6 ||
        u16_at(b, 34) != 24)
        return fail("format chunk");
    Wav wav;
    wav.rate = u32_at(b, 24);
    if (u32_at(b, 28) != wav.rate * 6) return fail("byte rate");
    // The size fields are stored but not checked, since a file left unfinished carries zeros
    // there; callers compare them themselves.
    wav.riff_size = u32_at(b, 4);
    wav.data_size = u32_at(b, 40);
    // The sample count comes from the real file length, not from `data_size`, so unfinished files
    // can still be read.
    std::size_t body = b.size() - 44;
    if (body % 6 != 0) return fail("partial frame");
    for (std::size_t at = 44; at + 3 <= b.size(); at += 3) {
        std::int32_t v = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
        // Sign-extends the 24-bit value, for example 0xFFFFFF becomes -1.
        if (v & 0x800000) v -= 0x1000000;
        wav.samples.push_back(v);
    }
    return wav;
}

}  // namespace recorder_test
