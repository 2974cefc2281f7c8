// Test fixtures made at test time: a temporary folder, WAV files written here, and
// other formats produced from them with the ffmpeg, sox and lame command-line tools.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fixtures {

// How long a test waits for a cover that must come: a load or a browser read gives up much sooner
// on a busy machine, but a test judges the picture, not the scheduler. The cover's own bound of
// processor time still holds.
inline constexpr std::chrono::seconds COVER_PATIENCE{120};

// A fresh folder under the system's temporary folder, removed with everything in it.
using TempDir = test_support::TempDir;

// A test suite whose files are made once, in `dir`, by `Derived::make_files()` (public, static;
// returns false when a file could not be made). Each test then fails at once if one was not made.
template <class Derived>
class SuiteFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        ok = Derived::make_files();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ok) << "could not make the fixtures"; }

    static inline TempDir* dir = nullptr;
    static inline bool ok = false;
};

// Writes 16-bit PCM; `interleaved` holds channels * frames values in -1..1.
void write_wav16(const std::filesystem::path& path, std::uint32_t rate, unsigned channels,
                 const std::vector<float>& interleaved);

// Writes 16-bit PCM from exact sample values.
void write_wav16_raw(const std::filesystem::path& path, std::uint32_t rate, unsigned channels,
                     const std::vector<std::int16_t>& interleaved);

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Runs a shell command with its output silenced. Return: true when it exited with 0.
bool run(const std::string& command);

// Quotes a path for the shell.
std::string q(const std::filesystem::path& path);

// A PNG of one colour.
std::vector<std::uint8_t> png(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A PNG of the given pixels: width × height × 3 bytes, red, green, blue, rows top to bottom.
std::vector<std::uint8_t> png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb);

// Samples of the stereo test signal: L = 0.5 sin(440 Hz), R = 0.25 sin(880 Hz).
std::vector<float> stereo_tones(std::uint32_t rate, double seconds);

// RMS of one channel of interleaved stereo over frames [from, to).
double channel_rms(const std::vector<float>& stereo, int channel, std::size_t from, std::size_t to);

}  // namespace fixtures
