/*
 * Builds test inputs at test time: 16-bit PCM WAV files laid out byte by byte in little-endian
 * order, PNG images encoded in memory through stb_image_write, a stereo sine signal and its
 * per-channel RMS, plus whole-file reads and writes and shell commands. write_wav16 clamps and
 * rounds floats to integers and hands them to write_wav16_raw, which writes the RIFF header and
 * data through write_bytes. q single-quotes a path so that it can be spliced into a command string
 * that run passes to the shell.
 */
#include "analysis/fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

#include <stb_image_write.h>

namespace fixtures {

namespace {

// Low byte first, bits above 16 dropped: 0x1234 is written as 0x34, 0x12.
void put_u16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half then high half, so all four bytes come out little-endian.
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}

}  // namespace

void write_wav16_raw(const std::filesystem::path& path, std::uint32_t rate, unsigned channels,
                     const std::vector<std::int16_t>& interleaved) {
    const auto data_bytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    std::vector<std::uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows it: 36 bytes of "WAVE", the fmt chunk and the data chunk's
    // tag and size, plus the samples.
    put_u32(b, 36 + data_bytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // A 16-byte fmt chunk with format 1, integer PCM.
    put_u32(b, 16);
    put_u16(b, 1);
    put_u16(b, channels);
    put_u32(b, rate);
    // Byte rate then block align: 44100 Hz stereo gives 176400 bytes per second and 4 bytes per
    // frame.
    put_u32(b, rate * channels * 2);
    put_u16(b, channels * 2);
    put_u16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put_u32(b, data_bytes);
    // The unsigned cast keeps the two's-complement bits, so -1 is written as FF FF.
    for (const std::int16_t s : interleaved) put_u16(b, static_cast<std::uint16_t>(s));
    write_bytes(path, b);
}

void write_wav16(const std::filesystem::path& path, std::uint32_t rate, unsigned channels,
                 const std::vector<float>& interleaved) {
    std::vector<std::int16_t> pcm(interleaved.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(interleaved[i], -1.0f, 1.0f) * 32767.0f));
    write_wav16_raw(path, rate, channels, pcm);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after writing, so failing either to open or to write throws.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool run(const std::string& command) {
    // Input comes from /dev/null so a tool cannot wait on the terminal; any nonzero status counts
    // as failure.
    return std::system(("( " + command + " ) >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

std::string q(const std::filesystem::path& path) {
    std::string out = "'";
    for (const char c : path.string()) {
        // Each quote closes the quoting, adds an escaped quote and reopens it: a'b becomes
        // 'a'\''b'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::vector<std::uint8_t> png(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return png_rgb(width, height, rgb);
}

std::vector<std::uint8_t> png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
            const auto* p = static_cast<const std::uint8_t*>(data);
            v->insert(v->end(), p, p + size);
        },
        &out, width, height, 3, rgb.data(), width * 3);
    return out;
}

std::vector<float> stereo_tones(std::uint32_t rate, double seconds) {
    // Truncates: 0.5 s at 44100 Hz gives 22050 frames.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
        s[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 880.0 * t));
    }
    return s;
}

double channel_rms(const std::vector<float>& stereo, int channel, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
    // An empty or reversed range gives 0 instead of dividing by zero.
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

}  // namespace fixtures
