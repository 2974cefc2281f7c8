// The render: crossfader, soft clip, outputs, headphones, input, recorder and publishing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"

using engine::Cmd;
using engine::CueRoute;
using engine::Engine;
using engine_test::dc_track;
using engine_test::mixer;
using engine_test::render;

namespace {

// Both decks loaded with constant tracks and already faded in.
Engine two_dc_decks(float a_l, float a_r, float b_l, float b_r) {
    // Each call builds a fresh engine, so no case inherits crossfader, volume or routing state
    // from another; both tracks hold 1'000'000 frames, far more than any test here renders.
    Engine engine = Engine::create();
    engine.send(Cmd::Load{0, dc_track(1'000'000, a_l, a_r)});
    engine.send(Cmd::Load{1, dc_track(1'000'000, b_l, b_r)});
    engine.send(Cmd::Play{0, true});
    engine.send(Cmd::Play{1, true});
    // Master gain 1 leaves the mixed decks unscaled, so expected outputs are just deck level times
    // crossfade gain, passed through the soft clip.
    engine.send(Cmd::Master{1.0f});
    render(engine, 300);  // fade in done
    return engine;
}

// Inputs up to 0.7 in magnitude pass unchanged; beyond that the curve is 0.7 + 0.3 × tanh((|x| −
// 0.7) / 0.3) with the sign kept, e.g. 0.9 gives (0.2 / 0.3) = 2/3 and 0.7 + 0.3 × 0.5828 ≈
// 0.8748, while 2.0 gives tanh(4.33) ≈ 0.9997 and so 0.9999.
TEST(SoftClip, Values) {
    struct Case {
        float in;
        float out;
        float tolerance;
    };
    const std::vector<Case> cases = {
        {0.0f, 0.0f, 0},
        {0.5f, 0.5f, 0},
        {0.7f, 0.7f, 0},
        {-0.7f, -0.7f, 0},
        {0.9f, 0.7f + 0.3f * std::tanh(2.0f / 3.0f), 1e-7f},
        {0.9f, 0.8748f, 1e-4f},
        {-0.9f, -0.8748f, 1e-4f},
        {2.0f, 0.9999f, 1e-4f},
        {-50.0f, -1.0f, 1e-6f},
    };
    // The streamed input names the failing case, since several cases share an output.
    for (const auto& c : cases) EXPECT_NEAR(engine::soft_clip(c.in), c.out, c.tolerance) << c.in;
    // An input far past the knee must still saturate at or below 1 rather than overflow.
    EXPECT_LE(engine::soft_clip(1e30f), 1.0f);
}

// gain_a and gain_b are the expected overall deck gains: fader volume squared times the
// crossfader's cosine curve, e.g. volume 0.8 at centre gives 0.64 × 0.7071.
struct CrossfadeCase {
    std::string name;
    float crossfader;
    float volume_a;
    float volume_b;
    float gain_a;
    float gain_b;
};

class Crossfade : public testing::TestWithParam<CrossfadeCase> {};

TEST_P(Crossfade, EqualPowerGains) {
    const auto& c = GetParam();
    // Deck A only on the left, deck B only on the right, small enough not to clip.
    Engine engine = two_dc_decks(0.5f, 0.0f, 0.0f, 0.5f);
    engine.send(Cmd::Crossfader{c.crossfader});
    engine.send(Cmd::Volume{0, c.volume_a});
    engine.send(Cmd::Volume{1, c.volume_b});
    // Output is interleaved stereo, so out[14] and out[15] are the left and right of the eighth
    // and last frame.
    const auto out = render(engine, 8);
    // Relative tolerance: at full B, deck A's tiny negative gain must not read as 0.
    const float want_a = 0.5f * c.gain_a;
    const float want_b = 0.5f * c.gain_b;
    // At full B, want_a is 0.5 × −4.37e-8 ≈ −2.2e-8 and the tolerance only about 1e-12, so a plain
    // zero on the left fails this check.
    EXPECT_NEAR(out[14], want_a, 1e-6f * std::abs(want_a) + 1e-12f);
    EXPECT_NEAR(out[15], want_b, 1e-6f * std::abs(want_b) + 1e-12f);
}

INSTANTIATE_TEST_SUITE_P(
    Gains, Crossfade,
    testing::Values(CrossfadeCase{"Centre", 0.5f, 1, 1, 0.70710677f, 0.70710677f},
                    CrossfadeCase{"FullA", 0.0f, 1, 1, 1.0f, 0.0f},
                    CrossfadeCase{"FullBLeavesATinyNegative", 1.0f, 1, 1, std::cos(1.5707964f), 1.0f},
                    CrossfadeCase{"VolumeSquared", 0.0f, 0.5f, 1, 0.25f, 0.0f},
                    CrossfadeCase{"CentreWithVolumes", 0.5f, 0.8f, 0.6f, 0.64f * 0.70710677f, 0.36f * 0.70710677f}),
    [](const auto& info) { return info.param.name; });

TEST(Crossfade, FullBIsNotExactlyZeroForA) {
    // The float nearest π/2 lies just above it, so its cosine is slightly negative; this is the
    // gain deck A keeps at full B.
    EXPECT_NEAR(std::cos(1.5707964f), -4.37e-8f, 1e-9f);
}

// Left 0.9 clips to 0.8748 and right 2.0 to 0.9999, and the master meter reports the louder
// clipped channel, not the raw 2.0.
TEST(MasterOut, MasterGainThenClip) {
    Engine engine = two_dc_decks(0.9f, 2.0f, 0.0f, 0.0f);
    engine.send(Cmd::Crossfader{0.0f});
    const auto out = render(engine, 4);
    EXPECT_NEAR(out[6], 0.8748f, 1e-4f);
    EXPECT_NEAR(out[7], 0.9999f, 1e-4f);
    EXPECT_NEAR(engine::load_level(*engine.master_level), 0.9999f, 1e-4f);
}

// master L 0.2, R 0.4 (deck A alone, crossfader at A, master 1); headphones from
// deck B's pre-fader signal (0.1, 0.3) with cue mix 0 and cue volume 1.
std::vector<float> frame_for(std::size_t channels, std::size_t out_channel, CueRoute::Kind cue) {
    // Deck A reaches the master alone at crossfader 0, while PFL on deck B feeds the cue bus
    // regardless of its fader or the crossfader.
    Engine engine = two_dc_decks(0.2f, 0.4f, 0.1f, 0.3f);
    engine.send(Cmd::Crossfader{0.0f});
    engine.send(Cmd::Pfl{1, true});
    engine.send(Cmd::CueMix{0.0f});
    engine.send(Cmd::CueVolume{1.0f});
    {
        // The route is render state, so it is changed only while holding the mixer's lock.
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).route.out_channel = out_channel;
        mixer(engine).route.cue = std::move(cue);
    }
    const auto out = render(engine, 4, channels);
    // Only the fourth and last frame is returned, starting at sample 3 × channels, so every case
    // compares one frame of the device's width.
    return {out.begin() + 3 * static_cast<std::ptrdiff_t>(channels), out.end()};
}

TEST(Outputs, ChannelLayouts) {
    struct Case {
        std::string name;
        std::size_t channels;
        std::size_t out_channel;
        std::size_t cue_first;  // SIZE_MAX: headphones off
        std::vector<float> frame;
    };
    // SIZE_MAX marks a case with no headphone route, since no real channel index can reach it.
    const std::size_t off = SIZE_MAX;
    // The expectations show the layout rules: a mono device gets the mean of L and R (0.3 from 0.2
    // and 0.4) and never the cue; a pair that does not fit the device, such as channels 3 and 4 of
    // four, stays silent; a cue pair on the master's channels replaces it; untouched channels read
    // 0.
    const std::vector<Case> cases = {
        {"Stereo", 2, 0, off, {0.2f, 0.4f}},
        {"MonoDeviceGetsTheSum", 1, 0, off, {0.3f}},
        {"MonoDeviceNeverGetsHeadphones", 1, 0, 0, {0.3f}},
        {"PairMissingStaysSilent", 2, 2, off, {0.0f, 0.0f}},
        {"PairOnThreeFour", 4, 2, off, {0.0f, 0.0f, 0.2f, 0.4f}},
        {"HeadphonesOnThreeFour", 4, 0, 2, {0.2f, 0.4f, 0.1f, 0.3f}},
        {"HeadphonesPairMissing", 4, 0, 3, {0.2f, 0.4f, 0.0f, 0.0f}},
        {"HeadphonesOverwriteMaster", 2, 0, 0, {0.1f, 0.3f}},
        {"SixChannels", 6, 4, 1, {0.0f, 0.1f, 0.3f, 0.0f, 0.2f, 0.4f}},
    };
    for (const auto& c : cases) {
        CueRoute::Kind cue = CueRoute::Off{};
        // A headphone pair starting at cue_first on the same device as the master.
        if (c.cue_first != off) cue = CueRoute::SameDevice{c.cue_first};
        const auto frame = frame_for(c.channels, c.out_channel, std::move(cue));
        ASSERT_EQ(frame.size(), c.frame.size()) << c.name;
        for (std::size_t ch = 0; ch < frame.size(); ++ch) EXPECT_NEAR(frame[ch], c.frame[ch], 1e-6f) << c.name << " " << ch;
    }
}

TEST(Outputs, BlockNotMadeOfWholeFramesIsSilence) {
    Engine engine = two_dc_decks(0.2f, 0.4f, 0.1f, 0.3f);
    // Prefilling with 5.0 shows that render wrote zeros rather than leaving the buffer alone.
    std::vector<float> out(7, 5.0f);
    std::lock_guard lock(engine.mixer->lock);
    // Seven samples are three and a half stereo frames, so the whole block is silenced instead of
    // partly rendered.
    mixer(engine).render(out.data(), out.size(), 2);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    std::vector<float> none(4, 5.0f);
    // A zero channel count also yields silence rather than a division or an empty loop leaving
    // stale data.
    mixer(engine).render(none.data(), none.size(), 0);
    for (float v : none) EXPECT_EQ(v, 0.0f);
}

// Cue mix 0 is the cue bus alone and 1 the master alone, both scaled by cue volume: mix 1 at
// volume 0.5 gives 0.2 × 0.5 = 0.1, mix 0 at volume 2 gives 0.1 × 2 = 0.2, and volume 9 gives 0.9,
// which is then soft clipped.
TEST(Headphones, CueMixBlendsClippedMasterAndCueBus) {
    struct Case {
        float cue_mix;
        float cue_volume;
        float left;
        float volume_b = 1.0f;
    };
    // master L = 0.2 (deck A at full crossfade), cue L = 0.1 (deck B pre-fader).
    const std::vector<Case> cases = {
        {1.0f, 0.5f, 0.1f},
        {0.0f, 2.0f, 0.2f},
        {0.5f, 1.0f, 0.15f},
        {0.0f, 9.0f, engine::soft_clip(0.9f)},  // clipped like the master
        {0.0f, 1.0f, 0.1f, 0.0f},               // deck B's fader down: the cue bus still hears it
    };
    for (const auto& c : cases) {
        Engine engine = two_dc_decks(0.2f, 0.4f, 0.1f, 0.3f);
        engine.send(Cmd::Crossfader{0.0f});
        engine.send(Cmd::Volume{1, c.volume_b});
        engine.send(Cmd::Pfl{1, true});
        engine.send(Cmd::CueMix{c.cue_mix});
        engine.send(Cmd::CueVolume{c.cue_volume});
        {
            std::lock_guard lock(engine.mixer->lock);
            mixer(engine).route.cue = CueRoute::SameDevice{2};
        }
        // Four channels with the cue on 3 and 4, so out[6] is the cue left of the second frame.
        const auto out = render(engine, 2, 4);
        EXPECT_NEAR(out[6], c.left, 1e-6f) << c.cue_mix << " " << c.cue_volume;
    }
}

TEST(Headphones, OtherDeviceRingGetsWholeFramesOrNothing) {
    Engine engine = two_dc_decks(0.2f, 0.4f, 0.1f, 0.3f);
    engine.send(Cmd::Crossfader{0.0f});
    engine.send(Cmd::CueMix{1.0f});
    engine.send(Cmd::CueVolume{1.0f});
    // Ten stereo frames are 20 samples, more than this ring can hold, so the route must stop once
    // the ring fills.
    auto [producer, consumer] = platform::spsc_ring(7);
    const std::size_t slots = producer.empty_slots();
    {
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).route.cue = CueRoute::OtherDevice{std::move(producer)};
    }
    const auto out = render(engine, 10);
    EXPECT_NEAR(out[18], 0.2f, 1e-6f);  // the master is untouched
    // Only whole frames are pushed, so an odd slot count leaves one slot empty rather than
    // splitting a frame.
    EXPECT_EQ(consumer.queued(), slots - slots % 2);
    // With cue mix 1 and no PFL, the ring carries the master at cue volume 1.
    EXPECT_NEAR(*consumer.pop(), 0.2f, 1e-6f);
    EXPECT_NEAR(*consumer.pop(), 0.4f, 1e-6f);
}

// A backlog over 4096 samples loses its oldest samples in whole frames, leaving 4096 or 4097: 5001
// drops 904 and keeps 4097, 16383 drops 12286 and keeps 4097; 4096 or fewer is left alone.
TEST(Input, BacklogTrimmedToWholeFramesAt4096) {
    struct Case {
        std::size_t queued;
        std::size_t left;
    };
    const std::vector<Case> cases = {{5001, 4097}, {5000, 4096}, {4096, 4096}, {4095, 4095}, {16383, 4097}, {10, 10}};
    for (const auto& c : cases) {
        Engine engine = Engine::create();
        auto [producer, consumer] = platform::spsc_ring(engine::DEVICE_RING_SAMPLES);
        for (std::size_t i = 0; i < c.queued; ++i) ASSERT_TRUE(producer.push(static_cast<float>(i)));
        {
            std::lock_guard lock(engine.mixer->lock);
            mixer(engine).route.input = std::move(consumer);
        }
        // Rendering zero frames is enough to trigger the trim.
        render(engine, 0);
        std::lock_guard lock(engine.mixer->lock);
        const auto& input = *mixer(engine).route.input;
        EXPECT_EQ(input.queued(), c.left) << c.queued;
        // The oldest samples went: the next one keeps its frame parity.
        if (c.queued > 4096) {
            // pop changes the ring, so the const view is cast away to read the next sample.
            auto next = const_cast<platform::RingConsumer&>(input).pop();
            // Samples were pushed as their own indexes, so the next value equals the number
            // dropped.
            EXPECT_EQ(static_cast<std::size_t>(*next), c.queued - c.left) << c.queued;
            EXPECT_EQ(static_cast<std::size_t>(*next) % 2, 0u);
        }
    }
}

TEST(Input, MixedToMasterWithGainAndMetered) {
    Engine engine = Engine::create();
    engine.send(Cmd::Master{1.0f});
    engine.send(Cmd::Input{true, 0.5f});
    auto [producer, consumer] = platform::spsc_ring(engine::DEVICE_RING_SAMPLES);
    for (int i = 0; i < 3; ++i) {
        producer.push(0.4f);
        producer.push(-0.8f);
    }
    producer.push(0.9f);  // half a frame: not taken
    {
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).route.input = std::move(consumer);
    }
    // Five frames are asked for but only three whole input frames are queued; the lone 0.9 is left
    // in the ring.
    const auto out = render(engine, 5);
    // Input 0.4 and −0.8 at gain 0.5 reach the master as 0.2 and −0.4.
    EXPECT_NEAR(out[0], 0.2f, 1e-6f);
    EXPECT_NEAR(out[1], -0.4f, 1e-6f);
    EXPECT_EQ(out[6], 0.0f);  // ran dry: silence
    EXPECT_EQ(out[7], 0.0f);
    const float meter = engine::load_level(*engine.input_level);
    EXPECT_NEAR(meter, 0.4f * 0.9995f * 0.9995f, 1e-6f);  // 0.8 × 0.5, then two dry frames
    std::lock_guard lock(engine.mixer->lock);
    // The half frame stays queued for a later block instead of being mixed as a partial frame.
    EXPECT_EQ(mixer(engine).route.input->queued(), 1u);
}

TEST(Input, NotAddedWhenOff) {
    Engine engine = Engine::create();
    engine.send(Cmd::Input{false, 1.0f});
    auto [producer, consumer] = platform::spsc_ring(64);
    producer.push(0.5f);
    producer.push(0.5f);
    {
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).route.input = std::move(consumer);
    }
    const auto out = render(engine, 1);
    // With input off nothing reaches the master, yet the meter still reads the 0.5 peak.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(engine::load_level(*engine.input_level), 0.5f, 1e-6f);
}

// Once the input route is gone nothing feeds the meter: it holds its last value, undecayed.
TEST(Input, MeterKeepsItsValueWithoutAnInputRoute) {
    Engine engine = Engine::create();
    auto [producer, consumer] = platform::spsc_ring(64);
    producer.push(0.5f);
    producer.push(-0.25f);
    {
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).route.input = std::move(consumer);
    }
    render(engine, 1);
    const float level = engine::load_level(*engine.input_level);
    EXPECT_NEAR(level, 0.5f, 1e-6f);
    {
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).route.input.reset();
    }
    // 4096 frames would decay an active meter to about 0.13 of its value at 0.9995 per frame, so
    // exact equality shows it was not touched.
    render(engine, 4096);
    EXPECT_EQ(engine::load_level(*engine.input_level), level);
}

// The file gets what the listeners hear: the master after its soft clip.
TEST(Recorder, GetsTheMasterAfterItsSoftClip) {
    Engine engine = two_dc_decks(0.9f, -1.6f, 0.0f, 0.0f);
    engine.send(Cmd::Crossfader{0.0f});
    auto [producer, consumer] = platform::spsc_ring(64);
    // The shared counter starts at 0 and collects frames the recorder ring could not take.
    engine.send(Cmd::AttachRecorder{std::move(producer), std::make_shared<std::atomic<std::uint64_t>>(0)});
    const auto out = render(engine, 3);
    ASSERT_EQ(consumer.queued(), 6u);
    for (std::size_t f = 0; f < 3; ++f) {
        const float l = *consumer.pop();
        const float r = *consumer.pop();
        EXPECT_NEAR(l, 0.874835f, 1e-5f);   // 0.7 + 0.3 × tanh(2/3)
        EXPECT_NEAR(r, -0.998516f, 1e-5f);  // −(0.7 + 0.3 × tanh(3))
        // Exact equality: the recorder gets the same samples the device gets.
        EXPECT_EQ(l, out[2 * f]);
        EXPECT_EQ(r, out[2 * f + 1]);
    }
}

TEST(Recorder, FullRingLosesWholeFramesAndCountsThem) {
    Engine engine = two_dc_decks(0.2f, 0.4f, 0.0f, 0.0f);
    engine.send(Cmd::Crossfader{0.0f});
    auto [producer, consumer] = platform::spsc_ring(5);
    const std::size_t slots = producer.empty_slots();
    ASSERT_EQ(slots % 2, 1u);  // the last frame finds a single slot
    auto lost = std::make_shared<std::atomic<std::uint64_t>>(0);
    engine.send(Cmd::AttachRecorder{std::move(producer), lost});
    render(engine, 6);
    // Each frame needs two slots, so with, for example, 5 slots only 2 frames fit and the
    // remaining 4 of 6 are counted as lost.
    const std::size_t kept = slots / 2;
    EXPECT_EQ(consumer.queued(), 2 * kept);
    EXPECT_EQ(lost->load(), 6 - kept);
    for (std::size_t f = 0; f < kept; ++f) {
        EXPECT_NEAR(*consumer.pop(), 0.2f, 1e-6f);
        EXPECT_NEAR(*consumer.pop(), 0.4f, 1e-6f);
    }
}

TEST(Publishing, DeckStateAndLevelsAfterEachRender) {
    Engine engine = Engine::create();
    const auto& a = (*engine.decks)[0];
    const auto& b = (*engine.decks)[1];
    EXPECT_EQ(a.position(), 0.0);
    EXPECT_EQ(a.speed(), 0.0);  // cells start at 0 until a render publishes
    engine.send(Cmd::Load{1, dc_track(100000, 0.5f, -0.25f, 48000)});
    engine.send(Cmd::Play{1, true});
    engine.send(Cmd::Rate{1, 1.5});
    engine.send(Cmd::Volume{1, 0.5f});
    render(engine, 1000);
    // After a render even the empty deck publishes its default speed of 1.
    EXPECT_EQ(a.speed(), 1.0);
    EXPECT_FALSE(a.is_playing());
    EXPECT_TRUE(b.is_playing());
    EXPECT_DOUBLE_EQ(b.speed(), 1.5);
    // The 48 kHz track plays at 1.5 on a 44.1 kHz output, so 1000 output frames advance 1000 × 1.5
    // × 48000 / 44100 ≈ 1632.65 track frames.
    EXPECT_NEAR(b.position(), 1000 * 1.5 * 48000.0 / 44100.0, 1e-6);
    EXPECT_NEAR(b.level(), 0.5f * 0.25f, 1e-6f);  // peak after the fader: |0.5| × 0.5²
    // The playing deck's analysers see its fade-in; the empty deck's stay dark.
    EXPECT_GT(b.band(0), 0.0f);
    // All 16 analyser bands of the empty deck stay at zero.
    for (std::size_t band = 0; band < 16; ++band) EXPECT_EQ(a.band(band), 0.0f);
    EXPECT_GT(engine::load_level(*engine.master_level), 0.0f);
    EXPECT_EQ(engine::load_level(*engine.input_level), 0.0f);
}

TEST(Publishing, MeterDecaysPerFrame) {
    Engine engine = two_dc_decks(0.5f, 0.5f, 0.0f, 0.0f);
    engine.send(Cmd::Play{0, false});
    // Once stopped and faded out the deck renders silence, so the meter only decays from here.
    render(engine, 300);  // faded out, frozen: silence
    const float before = (*engine.decks)[0].level();
    render(engine, 100);
    // One decay factor per frame: 100 frames scale the level by 0.9995^100 ≈ 0.951.
    EXPECT_NEAR((*engine.decks)[0].level(), before * std::pow(0.9995f, 100.0f), 1e-6f);
}

TEST(Publishing, GlideMovesThePublishedRate) {
    Engine engine = Engine::create();
    engine.send(Cmd::Glide{0, 2.0, 1.0f});
    render(engine, 441);
    // Here the rate moves 1/44100 per frame toward 2.0, so 441 frames give 1.01.
    EXPECT_NEAR((*engine.decks)[0].speed(), 1.0 + 441.0 / 44100.0, 1e-9);
    render(engine, 44100);
    // The further 44100 frames reach the target and stop exactly on 2.0 with no overshoot.
    EXPECT_EQ((*engine.decks)[0].speed(), 2.0);
}

// Key lock: the position runs ahead by the latency, the published position does not.
class KeyLockPosition : public testing::Test {
protected:
    void SetUp() override {
        engine.send(Cmd::Load{0, dc_track(2'000'000, 0.1f, 0.1f, 48000)});
        engine.send(Cmd::Rate{0, 1.25});
        // A zero-frame render applies the load and rate before key lock goes on.
        render(engine, 0);
        auto s = platform::Stretcher::create(2, 44100);
        ASSERT_NE(s, nullptr);
        // A raw pointer is kept so tests can compare it after ownership moves into the command.
        stretcher = s.get();
        engine.send(Cmd::KeyLock{0, true, std::move(s)});
        render(engine, 0);
        // The stretcher's latency in output frames, converted to track frames by the 48000 / 44100
        // rate ratio and the 1.25 speed.
        latency = static_cast<double>(stretcher->input_latency() + stretcher->output_latency()) * 48000.0 /
                  44100.0 * 1.25;
    }
    double internal() {
        std::lock_guard lock(engine.mixer->lock);
        return mixer(engine).decks[0].pos;
    }
    Engine engine = Engine::create();
    platform::Stretcher* stretcher = nullptr;
    double latency = 0;
};

TEST_F(KeyLockPosition, SwitchingOnMovesAheadByTheLatency) {
    EXPECT_TRUE(mixer(engine).decks[0].keylock);
    // Starting from 0, switching on moves the internal position ahead by exactly the latency,
    // while the published one stays at 0.
    EXPECT_DOUBLE_EQ(internal(), latency);
    EXPECT_NEAR((*engine.decks)[0].position(), 0.0, 1e-9);
}

TEST_F(KeyLockPosition, SeekStoresTargetPlusLatencyAndPublishesTheTarget) {
    engine.send(Cmd::Seek{0, 10000.0});
    render(engine, 0);
    EXPECT_DOUBLE_EQ(internal(), 10000.0 + latency);
    EXPECT_DOUBLE_EQ((*engine.decks)[0].position(), 10000.0);
}

// Travelling backwards the stretcher's delay lies behind the position heard.
TEST_F(KeyLockPosition, SeekWhileReversedStoresTargetMinusLatency) {
    engine.send(Cmd::Reverse{0, true});
    engine.send(Cmd::Seek{0, 10000.0});
    render(engine, 0);
    // Reversed, the internal position is the target minus the latency; switching key lock off then
    // restores the target itself.
    EXPECT_DOUBLE_EQ(internal(), 10000.0 - latency);
    EXPECT_DOUBLE_EQ((*engine.decks)[0].position(), 10000.0);
    engine.send(Cmd::KeyLock{0, false, nullptr});
    render(engine, 0);
    EXPECT_DOUBLE_EQ(internal(), 10000.0);
}

TEST_F(KeyLockPosition, SeekNearTheEndClampsAfterAddingTheLatency) {
    engine.send(Cmd::Seek{0, 1'999'990.0});
    render(engine, 0);
    // 1'999'990 plus the latency runs past the track, so the position is clamped to its last
    // frame, 1'999'999.
    EXPECT_EQ(internal(), 1'999'999.0);
}

TEST_F(KeyLockPosition, SecondOnDoesNothingOffThenOnMovesBackAndForth) {
    engine.send(Cmd::Seek{0, 5000.0});
    // A second "on" with no stretcher keeps the existing one and does not add the latency again.
    engine.send(Cmd::KeyLock{0, true, nullptr});
    render(engine, 0);
    EXPECT_DOUBLE_EQ(internal(), 5000.0 + latency);
    engine.send(Cmd::KeyLock{0, false, nullptr});
    render(engine, 0);
    EXPECT_FALSE(mixer(engine).decks[0].keylock);
    EXPECT_DOUBLE_EQ(internal(), 5000.0);
    EXPECT_DOUBLE_EQ((*engine.decks)[0].position(), 5000.0);
    engine.send(Cmd::KeyLock{0, true, nullptr});
    render(engine, 0);
    EXPECT_DOUBLE_EQ(internal(), 5000.0 + latency);
}

TEST_F(KeyLockPosition, SecondStretcherIsHeldBackAndReleased) {
    engine.send(Cmd::KeyLock{0, true, platform::Stretcher::create(2, 44100)});
    render(engine, 0);
    // The deck still holds the first stretcher; the new one is not installed.
    EXPECT_EQ(mixer(engine).decks[0].stretcher.get(), stretcher);
}

TEST_F(KeyLockPosition, PlayingKeepsPublishedPositionOnTheTrackTime) {
    engine.send(Cmd::Seek{0, 1000.0});
    engine.send(Cmd::Play{0, true});
    render(engine, 4410);
    // 4410 frames × 1.25 × 48000 / 44100 is exactly 6000 track frames, so the published position
    // is 7000 regardless of latency.
    EXPECT_NEAR((*engine.decks)[0].position(), 1000.0 + 4410 * 1.25 * 48000.0 / 44100.0, 1e-6);
}

TEST(KeyLock, OnWithoutAnyStretcherStaysOff) {
    Engine engine = Engine::create();
    engine.send(Cmd::Load{0, dc_track(1000, 0, 0)});
    engine.send(Cmd::Seek{0, 10.0});
    // With no stretcher ever supplied, key lock cannot turn on and the position is not shifted.
    engine.send(Cmd::KeyLock{0, true, nullptr});
    render(engine, 0);
    EXPECT_FALSE(mixer(engine).decks[0].keylock);
    EXPECT_EQ(mixer(engine).decks[0].pos, 10.0);
}

}  // namespace
