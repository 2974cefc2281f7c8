// What a long recording loses when its folder vanishes. Records `minutes` of a counter signal
// (120 by default) into a WAV at 44.1 kHz as fast as the writer takes it, drops the file's pages
// from the page cache (as after a long set), then feeds the ring in real time in blocks of 512
// frames as the render does, removes the recordings folder after one second and goes on for
// `seconds` more (60 by default); stops and reads the file back. Prints
//   rescue: {minutes} min, {n} frames lost ({s} s), {g} gaps in the file ({m} frames missing), stop {ms} ms
//   quenzo_rescue [minutes] [seconds] [work folder]
// The work folder (the system's temporary folder by default) needs room for two copies of the
// recording (10 MiB a minute each); everything written there is removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "recorder/recording.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t RATE = 44100;
constexpr std::size_t BLOCK_FRAMES = 512;
constexpr double UNIT = 2.0 / 8388607.0;  // two steps of 24 bits: the counter survives the rounding

// Frame k: the low 22 bits of k on the left, the rest on the right.
void counter_frame(std::uint64_t k, float* out) {
    out[0] = static_cast<float>(static_cast<double>(k & 0x3FFFFF) * UNIT);
    out[1] = static_cast<float>(static_cast<double>(k >> 22) * UNIT);
}

std::uint64_t counter_of(std::int32_t left, std::int32_t right) {
    const auto low = static_cast<std::uint64_t>(std::lround(left / 2.0));
    const auto high = static_cast<std::uint64_t>(std::lround(right / 2.0));
    return (high << 22) | low;
}

std::int32_t int24_at(const unsigned char* b) {
    std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
    return (v & 0x800000) ? v - 0x1000000 : v;
}

struct FileCheck {
    std::uint64_t frames = 0, gaps = 0, missing = 0, out_of_order = 0;
    std::uint32_t data_size = 0;
    bool readable = false;
};

FileCheck check_file(const std::filesystem::path& path) {
    FileCheck check;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return check;
    unsigned char header[44];
    if (std::fread(header, 1, 44, file) == 44) {
        check.readable = true;
        check.data_size = header[40] | (header[41] << 8) | (header[42] << 16) | (static_cast<std::uint32_t>(header[43]) << 24);
        std::vector<unsigned char> chunk(6 * 65536);
        std::uint64_t expected = 0;
        for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file)) >= 6;) {
            for (std::size_t at = 0; at + 6 <= got; at += 6) {
                const std::uint64_t k = counter_of(int24_at(&chunk[at]), int24_at(&chunk[at + 3]));
                if (k > expected) {
                    ++check.gaps;
                    check.missing += k - expected;
                } else if (k < expected) {
                    ++check.out_of_order;
                }
                expected = k + 1;
                ++check.frames;
            }
        }
    }
    std::fclose(file);
    return check;
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 120.0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const std::filesystem::path base = argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path();
    const auto work = base / fmt::format("quenzo-rescue-{}", ::getpid());
    std::filesystem::create_directories(work);
    // The copy of last resort goes under $HOME: keep it in the work folder.
    ::setenv("HOME", work.c_str(), 1);
    const auto folder = work / "sets";

    auto started = recorder::Recording::start(folder, recorder::Format::Wav44, RATE);
    if (!started) {
        std::fprintf(stderr, "rescue: %s\n", started.error().c_str());
        return 1;
    }
    auto& producer = started->producer;
    std::atomic<std::uint64_t>& dropped = *started->dropped;
    const auto path = started->recording.path;

    // The long set, as fast as the writer takes it and without a frame lost.
    const auto fill_frames = static_cast<std::uint64_t>(minutes * 60 * RATE);
    const auto fill_start = std::chrono::steady_clock::now();
    float frame[2];
    for (std::uint64_t k = 0; k < fill_frames; ++k) {
        counter_frame(k, frame);
        while (producer.empty_slots() < 2) std::this_thread::sleep_for(1ms);
        producer.push(frame[0]);
        producer.push(frame[1]);
    }
    while (producer.empty_slots() < 8 * RATE) std::this_thread::sleep_for(10ms);
    const double fill_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - fill_start).count();
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            std::fprintf(stderr, "rescue: cannot drop the file's pages from the cache\n");
            return 1;
        }
        ::close(fd);
    }

    // The render in real time; the folder goes after a second.
    const auto live_frames = static_cast<std::uint64_t>((1.0 + seconds) * RATE);
    std::thread render([&] {
        const auto start = std::chrono::steady_clock::now();
        std::vector<float> block(2 * BLOCK_FRAMES);
        for (std::uint64_t at = 0; at < live_frames; at += BLOCK_FRAMES) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / RATE));
            for (std::size_t i = 0; i < BLOCK_FRAMES; ++i) {
                counter_frame(fill_frames + at + i, &block[2 * i]);
                if (producer.empty_slots() >= 2) {
                    producer.push(block[2 * i]);
                    producer.push(block[2 * i + 1]);
                } else {
                    dropped.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    });
    std::this_thread::sleep_for(1s);
    std::filesystem::remove_all(folder);
    render.join();
    producer.reset();
    const auto stop_start = std::chrono::steady_clock::now();
    const std::uint64_t lost = dropped.load();
    auto kept = std::move(started->recording).finish();
    const double stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop_start).count();

    int status = 0;
    if (!kept) {
        std::printf("rescue: %s\n", kept.error().c_str());
        status = 1;
    } else {
        const FileCheck check = check_file(kept->path);
        const std::uint64_t pushed = fill_frames + (live_frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES * BLOCK_FRAMES;
        std::printf("rescue: %.1f min written in %.1f s, then %.0f s in real time; %s\n", minutes, fill_s, 1 + seconds,
                    kept->rescued ? "brought back" : "not brought back");
        std::printf("rescue: %.0f min, %ju frames lost (%.2f s), %ju gaps in the file (%ju frames missing, %ju out of order), "
                    "stop %.0f ms\n",
                    minutes, static_cast<std::uintmax_t>(lost), static_cast<double>(lost) / RATE,
                    static_cast<std::uintmax_t>(check.gaps), static_cast<std::uintmax_t>(check.missing),
                    static_cast<std::uintmax_t>(check.out_of_order), stop_ms);
        std::printf("rescue: file holds %ju of %ju frames pushed, header says %ju\n",
                    static_cast<std::uintmax_t>(check.frames), static_cast<std::uintmax_t>(pushed),
                    static_cast<std::uintmax_t>(check.data_size / 6));
        if (!check.readable || check.frames + lost != pushed) status = 1;
    }
    std::error_code error;
    std::filesystem::remove_all(work, error);
    return status;
}
