/*
 * Opens headphone (cue) and input streams on fake devices through engine::open_cue and
 * engine::open_input, and builds raw output streams with engine::build_output_stream. A
 * single-producer single-consumer ring links the engine and each stream. The cue stream takes
 * interleaved stereo floats off the ring and writes them on its pair in the device's sample
 * format. The input stream turns device samples into floats and pushes them. Each test drives the
 * fake stream's callbacks directly and checks the chosen configuration, the samples written or
 * queued, and the error texts returned or printed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/device_streams.h"
#include "support/fake_audio_host.h"

namespace {

using fake::range;
using platform::SampleFormat;

TEST(OpenCue, PlaysTheRingOnThePickedPairInTheDeviceFormat) {
    // Of the two ranges holding 48000 Hz, the four-channel I16 one is chosen, so pair 1 exists and
    // starts at channel 2.
    fake::FakeDevice phones("Casque", {range(2, 44100, 48000), range(4, 44100, 48000, SampleFormat::I16)});
    auto [producer, consumer] = platform::spsc_ring(16384);
    auto opened = engine::open_cue(phones, 48000, 1, std::move(consumer));
    ASSERT_TRUE(opened) << opened.error();
    // The second member of the result is the first device channel of the headphone pair.
    EXPECT_EQ(opened->second, 2u);
    auto* stream = phones.last_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->log->config, (platform::StreamConfig{4, 48000, SampleFormat::I16}));
    EXPECT_FALSE(stream->log->started);  // opened, not started

    // One stereo frame is queued: 0.5 becomes 0.5 × 32768 = 16384 in I16 on channels 2 and 3. The
    // block's second frame finds the ring empty and stays silent, as do channels 0 and 1.
    producer.push(0.5f);
    producer.push(-0.5f);
    EXPECT_EQ(stream->output_as<std::int16_t>(8), (std::vector<std::int16_t>{0, 0, 16384, -16384, 0, 0, 0, 0}));
}

TEST(OpenCue, AMissingPairFallsBackToTheFirst) {
    // Two channels hold only pair 0, so the asked pair 1 falls back to channel 0.
    fake::FakeDevice phones("Casque", {range(2, 8000, 96000)});
    auto opened = engine::open_cue(phones, 44100, 1, platform::spsc_ring(16).second);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->second, 0u);
}

TEST(OpenCue, Failures) {
    auto ring = [] { return platform::spsc_ring(16).second; };
    fake::FakeDevice other_rate("Casque", {range(2, 48000, 48000)});
    // A 48000–48000 range does not contain 44100, so no configuration exists and the rate text is
    // returned.
    EXPECT_EQ(engine::open_cue(other_rate, 44100, 0, ring()).error(), "cette sortie ne fonctionne pas à 44100 Hz");

    fake::FakeDevice packed("Casque", {range(2, 44100, 44100, SampleFormat::I24)});
    // This range matches the rate, so the refusal comes from the I24 format alone.
    EXPECT_EQ(engine::open_cue(packed, 44100, 0, ring()).error(), "format de sortie non géré : i24");

    fake::FakeDevice unreadable("Casque", {});
    // An error from reading the output ranges comes back unchanged, as does the build error below.
    unreadable.outputs = std::unexpected(std::string("device unavailable"));
    EXPECT_EQ(engine::open_cue(unreadable, 44100, 0, ring()).error(), "device unavailable");

    fake::FakeDevice busy("Casque", {range(2, 44100, 44100)});
    busy.build_error = "Device busy";
    EXPECT_EQ(engine::open_cue(busy, 44100, 0, ring()).error(), "Device busy");
}

TEST(OpenCue, RunningStreamErrorsArePrintedWithTheOutputPrefix) {
    fake::FakeDevice phones("Casque", {range(2, 44100, 44100)});
    auto opened = engine::open_cue(phones, 44100, 0, platform::spsc_ring(16).second);
    ASSERT_TRUE(opened);
    testing::internal::CaptureStderr();
    // An error raised by the running stream is printed, not returned.
    phones.last_stream()->error("device lost");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "son : device lost\n");
}

TEST(OpenInput, ClampsTheChannelsAndFillsTheRing) {
    // The device has only two I32 channels, so stereo channel 5 is clamped to channel 1 on both
    // sides, as input_channels does.
    fake::FakeDevice line("Entrée", {}, {range(2, 44100, 44100, SampleFormat::I32)});
    auto [producer, consumer] = platform::spsc_ring(16384);
    auto opened = engine::open_input(line, 44100, 5, true, std::move(producer));
    ASSERT_TRUE(opened) << opened.error();
    auto* stream = line.last_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->log->config, (platform::StreamConfig{2, 44100, SampleFormat::I32}));
    // Channel 6 does not exist: both sides read channel 2.
    stream->input_block(std::vector<std::int32_t>{0, 1073741824, 0, -1073741824});
    // Two frames of two channels: channel 1 holds 2^30 and −2^30, which divide by 2^31 to 0.5 and
    // −0.5. Each value is pushed once per side, so four floats arrive.
    std::vector<float> got(4);
    ASSERT_EQ(consumer.pop(got.data(), 4), 4u);
    EXPECT_EQ(got, (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f}));

    testing::internal::CaptureStderr();
    stream->error("overrun");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "entrée son : overrun\n");
}

TEST(OpenInput, MonoReadsOneChannelIntoBothSides) {
    // U16 is offset around 32768: 49152 on channel 2 gives (49152 − 32768) / 32768 = 0.5.
    fake::FakeDevice line("Entrée", {}, {range(4, 8000, 96000, SampleFormat::U16)});
    auto [producer, consumer] = platform::spsc_ring(64);
    auto opened = engine::open_input(line, 44100, 2, false, std::move(producer));
    ASSERT_TRUE(opened);
    // One four-channel frame gives exactly two floats, left and right, both read from channel 2.
    line.last_stream()->input_block(std::vector<std::uint16_t>{0, 0, 49152, 0});
    EXPECT_EQ(consumer.pop(), 0.5f);
    EXPECT_EQ(consumer.pop(), 0.5f);
    EXPECT_EQ(consumer.queued(), 0u);
}

TEST(OpenInput, Failures) {
    auto ring = [] { return platform::spsc_ring(16).first; };
    fake::FakeDevice other_rate("Entrée", {}, {range(2, 48000, 96000)});
    EXPECT_EQ(engine::open_input(other_rate, 44100, 0, false, ring()).error(),
              "cette entrée ne fonctionne pas à 44100 Hz");
    // F64 is refused for input, although build_output_stream below writes F64 output.
    fake::FakeDevice wide("Entrée", {}, {range(2, 44100, 44100, SampleFormat::F64)});
    EXPECT_EQ(engine::open_input(wide, 44100, 0, false, ring()).error(), "format d'entrée non géré : f64");
    fake::FakeDevice busy("Entrée", {}, {range(2, 44100, 44100)});
    busy.build_error = "Device busy";
    EXPECT_EQ(engine::open_input(busy, 44100, 0, false, ring()).error(), "Device busy");
}

}  // namespace

namespace {

TEST(BuildOutputStream, RunsTheFillOnFloatsAndWritesTheDeviceFormat) {
    // The fill works on a float buffer, which is then converted to F64. The fill is also given the
    // device's channel count.
    fake::FakeDevice card("Carte", {fake::range(3, 44100, 44100, platform::SampleFormat::F64)});
    std::vector<std::size_t> seen_channels;
    auto stream = engine::build_output_stream(card, {3, 44100, platform::SampleFormat::F64},
                                              [&](std::span<float> buffer, std::size_t channels) {
                                                  seen_channels.push_back(channels);
                                                  for (std::size_t i = 0; i < buffer.size(); ++i)
                                                      buffer[i] = static_cast<float>(i) * 0.25f;
                                              });
    ASSERT_TRUE(stream) << stream.error();
    // Six samples are two frames of three channels from a single fill call. Each value i × 0.25
    // converts to double exactly.
    EXPECT_EQ(card.last_stream()->output_as<double>(6), (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0, 1.25}));
    EXPECT_EQ(seen_channels, std::vector<std::size_t>{3});
}

TEST(BuildOutputStream, RefusesFormatsItCannotWrite) {
    fake::FakeDevice card("Carte", {});
    // U8 is refused before any stream is built, so the device holds no stream afterwards.
    auto stream = engine::build_output_stream(card, {2, 44100, platform::SampleFormat::U8},
                                              [](std::span<float>, std::size_t) {});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), "format de sortie non géré : u8");
    EXPECT_EQ(card.last_stream(), nullptr);
}

}  // namespace
