/*
 * Tests the glue between device callbacks and the sample rings. cue_fill drains the headphone ring
 * into an interleaved device buffer, input_feed pushes two chosen input channels into a ring as
 * floats, and OutputBlock hands a zeroed float buffer to a callback and then converts it into the
 * device's sample format. Samples travel as left/right pairs, and the tests check that a pair is
 * never split, that an oversized backlog is trimmed, and that a full ring drops whole frames.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/device_fill.h"

namespace {

// Left is start + i and right is its negative, so each pair can be told apart in the output and
// the two channels can't be mixed up unnoticed.
void push_pairs(platform::RingProducer& ring, std::size_t pairs, float start = 1.0f) {
    for (std::size_t i = 0; i < pairs; ++i) {
        ring.push(start + static_cast<float>(i));
        ring.push(-(start + static_cast<float>(i)));
    }
}

// 6001 samples are queued. The excess over 4096 is 1905, rounded down to whole pairs gives 1904
// dropped, leaving 4097. One frame then pops samples 1904 and 1905, so 4095 remain.
TEST(CueFill, DropsTheBacklogBeyond4096InWholePairs) {
    auto [producer, consumer] = platform::spsc_ring(16384);
    for (int i = 0; i < 6001; ++i) producer.push(static_cast<float>(i));
    std::vector<float> buffer(2, 9.0f);
    engine::cue_fill(buffer, 2, 0, consumer);
    // 1904 dropped, then one frame read: samples 1904 and 1905.
    EXPECT_EQ(buffer, (std::vector<float>{1904.0f, 1905.0f}));
    EXPECT_EQ(consumer.queued(), 4097u - 2u);
}

// At exactly 4096 queued nothing is dropped, so the oldest pair (0, 1) is the one played.
TEST(CueFill, KeepsABacklogOfExactly4096) {
    auto [producer, consumer] = platform::spsc_ring(16384);
    for (int i = 0; i < 4096; ++i) producer.push(static_cast<float>(i));
    std::vector<float> buffer(2);
    engine::cue_fill(buffer, 2, 0, consumer);
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[1], 1.0f);
}

// Four channels with the pair placed from channel 2: each frame writes the pair into channels 2–3
// and zeros into 0–1. The third frame finds the ring empty and is all silence, overwriting the 7s.
TEST(CueFill, WritesThePairAtTheFirstChannelAndSilenceElsewhere) {
    auto [producer, consumer] = platform::spsc_ring(64);
    push_pairs(producer, 2);
    std::vector<float> buffer(4 * 3, 7.0f);  // 3 frames of 4 channels, only 2 pairs queued
    engine::cue_fill(buffer, 4, 2, consumer);
    EXPECT_EQ(buffer, (std::vector<float>{0, 0, 1, -1, 0, 0, 2, -2, 0, 0, 0, 0}));
}

// Each frame pops a pair even when channels 2–3 don't exist on a 3-channel device. Two frames
// therefore consume two of the three pairs and write only zeros, so the backlog can't grow while
// nothing is audible.
TEST(CueFill, APairThatDoesNotFitStillConsumesTheRing) {
    auto [producer, consumer] = platform::spsc_ring(64);
    push_pairs(producer, 3);
    std::vector<float> buffer(3 * 2);
    engine::cue_fill(buffer, 3, 2, consumer);  // channels 3 and 4 of a 3-channel device
    EXPECT_EQ(buffer, std::vector<float>(6, 0.0f));
    EXPECT_EQ(consumer.queued(), 2u);
}

// The pair 0.5, 0.25 becomes 0.375, half their sum. The lone -1.0 is not a full pair, so it stays
// queued and the remaining two frames are silent.
TEST(CueFill, MonoDeviceGetsTheSumAndStopsOnAHalfPair) {
    auto [producer, consumer] = platform::spsc_ring(64);
    producer.push(0.5f);
    producer.push(0.25f);
    producer.push(-1.0f);  // a lone left sample: not played
    std::vector<float> buffer(3, 7.0f);
    engine::cue_fill(buffer, 1, 0, consumer);
    EXPECT_EQ(buffer, (std::vector<float>{0.375f, 0.0f, 0.0f}));
    EXPECT_EQ(consumer.queued(), 1u);
}

// Channels 1 and 2 of each 3-channel frame are taken and channel 0 (100, 200) is skipped. Values
// are divided by 32768: 16384 → 0.5, -32768 → -1.0, 8192 → 0.25.
TEST(InputFeed, PushesTheChosenChannelsConverted) {
    auto [producer, consumer] = platform::spsc_ring(64);
    // Two frames of 3 channels, 16-bit signed.
    std::vector<std::int16_t> block = {100, 16384, -16384, 200, -32768, 8192};
    engine::input_feed(block.data(), block.size(), platform::SampleFormat::I16, 3, 1, 2, producer);
    std::vector<float> got(4);
    ASSERT_EQ(consumer.pop(got.data(), 4), 4u);
    EXPECT_EQ(got, (std::vector<float>{0.5f, -0.5f, -1.0f, 0.25f}));
}

// 20000 samples go into a 16384-slot ring, so 8192 frames fit and the rest are dropped. After one
// pop a single free slot can't hold a pair, so the third feed adds nothing rather than half a
// frame.
TEST(InputFeed, AFullRingDropsWholeFrames) {
    auto [producer, consumer] = platform::spsc_ring(16384);
    std::vector<float> block(2 * 10000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i);
    engine::input_feed(block.data(), block.size(), platform::SampleFormat::F32, 2, 0, 1, producer);
    EXPECT_EQ(consumer.queued(), 16384u);
    engine::input_feed(block.data(), block.size(), platform::SampleFormat::F32, 2, 0, 1, producer);
    EXPECT_EQ(consumer.queued(), 16384u);
    // One slot freed: still no room for a frame, nothing is half-pushed.
    consumer.pop();
    engine::input_feed(block.data(), block.size(), platform::SampleFormat::F32, 2, 0, 1, producer);
    EXPECT_EQ(consumer.queued(), 16383u);
}

// run sizes the float buffer to the sample count given, zeros it, lets the callback fill it, then
// converts: 1.0 → 32767 and -1.0 → -32768 in I16. The second call shows the span shrinking to 2.
TEST(OutputBlock, ResizesFillsAndConverts) {
    engine::OutputBlock out;
    EXPECT_GE(out.buffer.capacity(), 16384u);
    std::vector<std::int16_t> block(4);
    out.run(block.data(), 4, platform::SampleFormat::I16, [](std::span<float> b) {
        ASSERT_EQ(b.size(), 4u);
        for (float x : b) EXPECT_EQ(x, 0.0f);
        b[0] = 1.0f;
        b[3] = -1.0f;
    });
    EXPECT_EQ(block, (std::vector<std::int16_t>{32767, 0, 0, -32768}));
    std::vector<float> shorter(2);
    out.run(shorter.data(), 2, platform::SampleFormat::F32, [](std::span<float> b) { EXPECT_EQ(b.size(), 2u); });
}

}  // namespace
