// The picture workers: a decode past its processor budget or its memory bound is ended and its
// worker replaced; a stopped decode is ended at once; decodes beyond the workers wait in turn,
// never refused; a worker that crashes or cannot be started gives no picture, never a hang or the
// end of the program; the decoders' complaints never reach standard error.
#include "platform/image/picture_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/fixtures.h"
#include "platform/image/picture_service.h"
#include "support/bounded_work.h"
#include "support/hostile_files.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using platform::PictureOutcome;

double seconds(std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); }

platform::PictureResult decode_one(platform::PictureWorkers& workers, const Bytes& picture, std::chrono::nanoseconds work,
                                   const std::atomic<bool>& stop) {
    const std::span<const std::uint8_t> one[] = {picture};
    return workers.decode(one, 96, work, stop);
}

const std::atomic<bool> never{false};

// A picture whose decode, unbounded, costs about five seconds of processor time.
const Bytes& slow_picture() {
    static const Bytes picture = hostile::png_idat_bomb(std::size_t{512} << 20);
    return picture;
}

TEST(PictureWorkers, ADecodePastItsBudgetIsEndedAndItsWorkerReplaced) {
    platform::PictureWorkers workers(platform::PictureWorkers::beside_program());
    const auto budget = 300ms;
    const auto [result, cpu] = testing_support::within(120s, [&] { return decode_one(workers, slow_picture(), budget, never); });
    EXPECT_EQ(result.outcome, PictureOutcome::NoPicture);
    EXPECT_EQ(workers.busy(), 0u);
    workers.end_idle();
    const auto usage = workers.usage();
    EXPECT_LT(seconds(usage.cpu), seconds(budget) + 1.0) << "the worker's processor time ends near its budget";
    EXPECT_EQ(usage.started, 2u) << "another worker took the place of the one killed";

    const auto good = decode_one(workers, fixtures::png(30, 20, 0, 0, 255), 60s, never);
    ASSERT_EQ(good.outcome, PictureOutcome::Decoded);
    EXPECT_EQ(good.image->width, 96u);
    EXPECT_EQ(good.image->height, 64u);
    EXPECT_EQ(good.image->rgba[(32 * 96 + 48) * 4 + 2], 255) << "blue";
}

// A progressive CMYK JPEG of 8000 x 8000 whose coefficients alone take half a gigabyte, allocated
// by the decoder beside the frame: given all the processor time it wants, the worker still holds
// no more than its memory bound.
TEST(PictureWorkers, WhatADecoderAllocatesStaysWithinTheWorkersBound) {
    platform::PictureWorkers workers(platform::PictureWorkers::beside_program());
    const Bytes cmyk = hostile::jpeg_progressive_cmyk(8000, 8000);
    const auto [result, cpu] = testing_support::within(120s, [&] { return decode_one(workers, cmyk, 60s, never); });
    EXPECT_EQ(result.outcome, PictureOutcome::NoPicture);
    workers.end_idle();
    const double peak_mb = static_cast<double>(workers.usage().peak_bytes) / (1 << 20);
    EXPECT_LT(peak_mb, static_cast<double>(platform::WORKER_MEMORY) / (1 << 20) + 64.0);
}

// A compressed picture is inflated in the worker: a picture followed by more than the worker
// inflates (its bound, MAX_INFLATED_PICTURE) is decoded from what it inflated, the worker holding
// no more than that bound and its start; past the frame's own header (`skip`), or with nothing
// after it, there is no picture.
TEST(PictureWorkers, ACompressedPictureIsInflatedInTheWorkerWithinItsBound) {
    platform::PictureWorkers workers(platform::PictureWorkers::beside_program());
    const Bytes head = {'h', 'e', 'a', 'd'};
    Bytes prefix = head;
    const Bytes png = fixtures::png(30, 20, 0, 0, 255);
    prefix.insert(prefix.end(), png.begin(), png.end());
    const std::size_t more = std::size_t{192} << 20;
    const Bytes stream = hostile::deflated(prefix, more);
    struct Case {
        const char* name;
        std::uint64_t skip;
        bool picture;
    };
    for (const Case c : {Case{"past its header", head.size(), true}, Case{"from its header", 0, false},
                         Case{"past its end", prefix.size() + more, false}}) {
        SCOPED_TRACE(c.name);
        const platform::PictureBytes one[] = {{stream, prefix.size() + more, c.skip}};
        const auto [result, cpu] = testing_support::within(
            120s, [&] { return workers.decode(std::span<const platform::PictureBytes>(one), 96, 60s, never); });
        ASSERT_EQ(result.outcome, c.picture ? PictureOutcome::Decoded : PictureOutcome::NoPicture);
        if (c.picture) {
            EXPECT_EQ(result.image->rgba[(32 * 96 + 48) * 4 + 2], 255) << "blue";
        }
    }
    workers.end_idle();
    const double peak_mb = static_cast<double>(workers.usage().peak_bytes) / (1 << 20);
    std::printf("a worker's peak inflating %zu MB of %zu MB: %.0f MB\n",
                static_cast<std::size_t>(platform::MAX_INFLATED_PICTURE >> 20), (prefix.size() + more) >> 20, peak_mb);
    EXPECT_LT(peak_mb, static_cast<double>(platform::MAX_INFLATED_PICTURE >> 20) + 64.0);
}

TEST(PictureWorkers, AStoppedDecodeIsEndedAtOnce) {
    platform::PictureWorkers workers(platform::PictureWorkers::beside_program());
    std::atomic<bool> stop{false};
    auto running = std::async(std::launch::async, [&] { return decode_one(workers, slow_picture(), 60s, stop); });
    // Once the worker has started on it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (seconds(workers.usage().cpu) < 0.2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    stop = true;
    ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(running.get().outcome, PictureOutcome::Stopped);
    const double at_stop = seconds(workers.usage().cpu);
    std::this_thread::sleep_for(500ms);
    workers.end_idle();
    EXPECT_LT(seconds(workers.usage().cpu) - at_stop, 0.2) << "nothing decodes once stopped";
}

// With every worker taken by a slow picture, a good one waits for its turn and is decoded: it is
// never refused for the workers being busy.
TEST(PictureWorkers, DecodesBeyondTheWorkersWaitTheirTurn) {
    platform::PictureWorkers workers(platform::PictureWorkers::beside_program(), 1);
    auto slow = std::async(std::launch::async, [&] { return decode_one(workers, slow_picture(), 500ms, never); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (workers.busy() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(workers.busy(), 1u);
    const auto good = decode_one(workers, fixtures::png(30, 20, 0, 0, 255), 60s, never);
    EXPECT_EQ(good.outcome, PictureOutcome::Decoded);
    EXPECT_EQ(slow.get().outcome, PictureOutcome::NoPicture);
}

// Writes an executable script standing in for the worker.
std::filesystem::path script(const std::filesystem::path& dir, const char* name, const std::string& body) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(PictureWorkers, AMissingOrCrashingWorkerIsNoPictureAndNoHang) {
    fixtures::TempDir dir;
    const Bytes good = fixtures::png(30, 20, 0, 0, 255);
    struct Case {
        const char* name;
        std::filesystem::path executable;
        PictureOutcome outcome;
    };
    const Case cases[] = {
        {"missing", dir / "absent", PictureOutcome::NoWorker},
        {"not a program", dir.path(), PictureOutcome::NoWorker},
        // Dies before reading anything: the pictures' bytes meet a closed pipe.
        {"ends at once", script(dir.path(), "ends", "exit 0"), PictureOutcome::NoPicture},
        {"crashes", script(dir.path(), "crashes", "kill -KILL $$"), PictureOutcome::NoPicture},
        {"reads, then crashes", script(dir.path(), "reads", "head -c 100 >/dev/null; kill -KILL $$"), PictureOutcome::NoPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::PictureWorkers workers(c.executable);
        const auto [result, cpu] = testing_support::within(60s, [&] { return decode_one(workers, good, 5s, never); });
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_FALSE(result.image);
        EXPECT_EQ(workers.busy(), 0u);
    }
}

// FFmpeg reports some damaged pictures at its highest level ("No JPEG data found in image"); in
// a worker nothing of it reaches the terminal.
TEST(PictureWorkers, DecodersSayNothingOnStandardError) {
    fixtures::TempDir dir;
    const auto log = dir / "stderr.txt";
    const Bytes no_data = hostile::jpeg_header(64, 64);
    fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    {
        platform::PictureWorkers workers(platform::PictureWorkers::beside_program());
        EXPECT_EQ(decode_one(workers, no_data, 60s, never).outcome, PictureOutcome::NoPicture);
        EXPECT_NE(decode_one(workers, hostile::truncated_gif(40, 40), 60s, never).outcome, PictureOutcome::NoWorker);
    }
    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(std::filesystem::file_size(log), 0u) << fixtures::read_bytes(log).size() << " bytes written";
}

// Whether process `pid` has ended: gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    return stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// A program whose worker decodes the slow picture, killed or let go out of main, the decode under
// way: its worker ends within a second, as Quenzo's must when Quenzo quits or is killed. Left
// alone, the worker would decode on for seconds, and to its own bound of half a minute with a
// larger picture.
TEST(PictureWorkers, AWorkerEndsWithinASecondOfItsProgramHoweverItEnds) {
    fixtures::TempDir dir;
    const auto picture = dir / "lente.png";
    fixtures::write_bytes(picture, slow_picture());
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "leaves main");
        int input[2], output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::string tool = QUENZO_WORKER_PARENT_TOOL, path = picture.string();
        char* argv[] = {tool.data(), path.data(), nullptr};
        pid_t parent = -1;
        const int spawned = ::posix_spawn(&parent, tool.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        ASSERT_EQ(spawned, 0);

        // Its worker, once at work on the picture.
        std::string said;
        char c = 0;
        pollfd watch{output[0], POLLIN, 0};
        while (::poll(&watch, 1, 60'000) > 0 && ::read(output[0], &c, 1) == 1 && c != '\n') said += c;
        ::close(output[0]);
        const pid_t worker = std::atoi(said.c_str());
        if (killed) {
            ::kill(parent, SIGKILL);
        }
        ::close(input[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        ASSERT_GT(worker, 0) << "the program said \"" << said << "\"";
        EXPECT_EQ(killed ? WTERMSIG(status) : WEXITSTATUS(status), killed ? SIGKILL : 0);

        const auto end = std::chrono::steady_clock::now();
        while (!ended(worker) && std::chrono::steady_clock::now() - end < 3s) std::this_thread::sleep_for(1ms);
        const double after = seconds(std::chrono::steady_clock::now() - end);
        std::printf("%s: its worker ended %.3f s after it\n", killed ? "killed" : "left main", after);
        EXPECT_LT(after, 1.0);
        if (!ended(worker)) ::kill(worker, SIGKILL);
    }
}

}  // namespace
