// Frames handed from the decoding thread to the analysis threads while they decode.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "analysis/frame_feed.h"

namespace {

using analysis::FrameFeed;

// What one reader saw.
struct Seen {
    std::vector<float> left;  // the left sample of every frame read, in order
    std::vector<unsigned> generations;
    std::vector<std::uint32_t> rates;
    FrameFeed::Status last = FrameFeed::Status::Frames;
};

// Reads like an analysis thread: frames in order, starting over on a new generation.
Seen read_all(FrameFeed& feed, std::size_t min_count, std::size_t max_count, std::atomic<std::size_t>* progress = nullptr) {
    Seen seen;
    std::size_t next = 0;
    unsigned generation = 0;
    for (;;) {
        const auto block = feed.enter(next, generation, min_count, max_count);
        if (block.generation != generation) {
            generation = block.generation;
            seen.left.clear();
            seen.generations.push_back(generation);
            seen.rates.push_back(block.rate);
        }
        if (block.status != FrameFeed::Status::Frames) {
            seen.last = block.status;
            return seen;
        }
        EXPECT_EQ(block.first, seen.left.size());
        EXPECT_GE(block.count, 1u);
        EXPECT_LE(block.count, max_count);
        for (std::size_t i = 0; i < block.count; ++i) seen.left.push_back(block.frames[2 * i]);
        next = block.first + block.count;
        feed.leave();
        if (progress) progress->store(next);
    }
}

// Appends frames numbered from samples.size() / 2, L = number, R = -number.
void append(std::vector<float>& samples, std::size_t frames) {
    const std::size_t first = samples.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        samples.push_back(static_cast<float>(first + i));
        samples.push_back(-static_cast<float>(first + i));
    }
}

TEST(FrameFeed, ReadersSeeEveryFrameInOrderWhileTheArrayMoves) {
    // Readers that take tiny and large blocks, waiting for one frame or for many.
    struct Reader {
        std::size_t min_count, max_count;
    };
    const Reader readers[] = {{1, 1}, {1, 7}, {500, 4096}, {16384, 65536}};
    constexpr std::size_t TOTAL = 300000;
    std::vector<float> samples;
    FrameFeed feed(samples);
    std::vector<Seen> seen(std::size(readers));
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < std::size(readers); ++r)
        threads.emplace_back([&, r] { seen[r] = read_all(feed, readers[r].min_count, readers[r].max_count); });

    std::mt19937 rng(3);
    std::uniform_int_distribution<std::size_t> buffer(1, 3000);
    std::size_t moves = 0;
    while (samples.size() / 2 < TOTAL) {
        const std::size_t frames = std::min(buffer(rng), TOTAL - samples.size() / 2);
        // Grow by little at a time, so that the array moves often under the readers.
        if (samples.size() + 2 * frames > samples.capacity()) {
            feed.reserve(samples.size() + 2 * frames + 2 * buffer(rng));
            ++moves;
        }
        append(samples, frames);
        feed.publish(44100);
    }
    feed.close();
    for (auto& t : threads) t.join();

    EXPECT_GT(moves, 50u);
    for (std::size_t r = 0; r < std::size(readers); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(seen[r].last, FrameFeed::Status::End);
        EXPECT_EQ(seen[r].generations, std::vector<unsigned>{1});
        EXPECT_EQ(seen[r].rates, std::vector<std::uint32_t>{44100});
        ASSERT_EQ(seen[r].left.size(), TOTAL);
        for (std::size_t i = 0; i < TOTAL; ++i) ASSERT_EQ(seen[r].left[i], static_cast<float>(i)) << "frame " << i;
    }
}

TEST(FrameFeed, ANewRateSendsReadersBackToTheFirstFrame) {
    std::vector<float> samples;
    FrameFeed feed(samples);
    std::atomic<std::size_t> progress{0};
    Seen seen;
    std::thread reader([&] { seen = read_all(feed, 1, 100, &progress); });

    append(samples, 1000);
    feed.publish(44100);
    while (progress.load() < 1000) std::this_thread::yield();
    append(samples, 500);
    feed.publish(48000);
    append(samples, 500);
    feed.publish(48000);
    feed.close();
    reader.join();

    EXPECT_EQ(seen.last, FrameFeed::Status::End);
    EXPECT_EQ(seen.generations, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(seen.rates, (std::vector<std::uint32_t>{44100, 48000}));
    // Everything again from frame 0 at the new rate.
    ASSERT_EQ(seen.left.size(), 2000u);
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(seen.left[i], static_cast<float>(i));
}

TEST(FrameFeed, CloseHandsOverFewerFramesThanAskedAndThenTheEnd) {
    std::vector<float> samples;
    FrameFeed feed(samples);
    Seen seen;
    std::thread reader([&] { seen = read_all(feed, 16384, 65536); });
    append(samples, 10);
    feed.publish(44100);
    feed.close();
    reader.join();
    EXPECT_EQ(seen.last, FrameFeed::Status::End);
    EXPECT_EQ(seen.left.size(), 10u);
}

TEST(FrameFeed, CancelWakesAWaitingReaderAndNothingPublishedEndsAtGenerationZero) {
    std::vector<float> samples;
    {
        FrameFeed feed(samples);
        Seen seen;
        std::thread reader([&] { seen = read_all(feed, 1, 100); });
        feed.cancel();
        reader.join();
        EXPECT_EQ(seen.last, FrameFeed::Status::Cancelled);
        EXPECT_TRUE(seen.left.empty());
    }
    FrameFeed feed(samples);
    feed.close();
    const auto block = feed.enter(0, 0, 1, 100);
    EXPECT_EQ(block.status, FrameFeed::Status::End);
    EXPECT_EQ(block.generation, 0u);
}

// The thread that faults in memory ahead of the decoder covers the array's room piece
// by piece, never further than its reach beyond what is published, starts again at
// the decoder's position when the array moves, and stops when the stream closes.
TEST(FrameFeed, FaultingInStaysWithinReachOfTheDecoder) {
    std::vector<float> samples;
    FrameFeed feed(samples);
    feed.reserve(1000);
    FrameFeed::Ahead ahead;
    const std::size_t piece = 100, reach = 300;
    for (const std::size_t done : {100u, 200u, 300u}) {
        ASSERT_TRUE(feed.fault_in_next(ahead, piece, reach));
        EXPECT_EQ(ahead.done, done);
    }
    append(samples, 100);  // 200 samples written: reach now ends at 500
    feed.publish(44100);
    for (const std::size_t done : {400u, 500u}) {
        ASSERT_TRUE(feed.fault_in_next(ahead, piece, reach));
        EXPECT_EQ(ahead.done, done);
    }
    // The array moves: its new room from the written samples on is fresh.
    feed.reserve(5000);
    ASSERT_TRUE(feed.fault_in_next(ahead, piece, reach));
    EXPECT_EQ(ahead.done, 300u);

    // Out of reach, the thread waits until the stream closes.
    std::atomic<int> calls{0};
    std::thread faulting([&] {
        while (feed.fault_in_next(ahead, piece, reach)) ++calls;
    });
    while (calls.load() < 2) std::this_thread::yield();
    feed.close();
    faulting.join();
    EXPECT_EQ(ahead.done, 500u);
    EXPECT_EQ(calls.load(), 2);
}

}  // namespace
