// The render neither allocates nor frees in steady state, with everything switched on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/alloc_counter.h"

using engine::Cmd;
using engine::Engine;
using engine_test::make_track;
using engine_test::mixer;

namespace {

engine_test::TrackRef music(std::size_t seconds, std::uint32_t rate) {
    return make_track(seconds * rate, rate, [](std::size_t k) {
        const float t = static_cast<float>(k);
        return std::pair{0.3f * std::sin(t * 0.031f) + 0.1f * std::sin(t * 0.277f), 0.3f * std::sin(t * 0.047f)};
    });
}

struct Rig {
    Engine engine = Engine::create();
    platform::RingConsumer recorder;
    platform::RingConsumer headphones;
    platform::RingProducer input;
    std::shared_ptr<std::atomic<std::uint64_t>> lost = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<float> out;
    std::vector<float> sink = std::vector<float>(1 << 16);

    Rig() {
        engine.send(Cmd::Load{0, music(30, 44100)});
        engine.send(Cmd::Load{1, music(30, 48000)});
        engine.send(Cmd::Seek{0, 10 * 44100.0});
        engine.send(Cmd::Seek{1, 10 * 48000.0});
        engine.send(Cmd::Loop{0, std::pair{441000.0, 441000.0 + 22050}});
        engine.send(Cmd::Loop{1, std::pair{480000.0, 480000.0 + 12000}});
        engine.send(Cmd::PingPong{1, true});
        engine.send(Cmd::Reverse{0, true});
        engine.send(Cmd::Rate{0, 1.03});
        engine.send(Cmd::Glide{1, 0.94, 20.0f});  // the pitch shift changes every block
        engine.send(Cmd::Bend{0, 0.01});
        engine.send(Cmd::Pfl{1, true});
        engine.send(Cmd::Input{true, 0.5f});
        engine.send(Cmd::KeyLock{0, true, platform::Stretcher::create(2, 44100)});
        engine.send(Cmd::KeyLock{1, true, platform::Stretcher::create(2, 44100)});
        std::array<float, 16> geq{};
        for (std::size_t b = 0; b < geq.size(); ++b) geq[b] = b % 2 ? 2.5f : -3.5f;
        fx::FxParams effects;
        effects.on = {true, true, true};
        for (std::size_t d = 0; d < 2; ++d) {
            engine.send(Cmd::Eq{d, {-8.0f, 2.0f, 5.0f}});
            engine.send(Cmd::Geq{d, geq, true});
            engine.send(Cmd::Fx{d, effects});
            engine.send(Cmd::BeatLength{d, 0.45f});
        }
        engine.send(Cmd::Play{0, true});
        engine.send(Cmd::Play{1, true});
        auto [rec_p, rec_c] = platform::spsc_ring(8 * 44100);
        recorder = std::move(rec_c);
        engine.send(Cmd::AttachRecorder{std::move(rec_p), lost});
        auto [hp_p, hp_c] = platform::spsc_ring(engine::DEVICE_RING_SAMPLES);
        headphones = std::move(hp_c);
        auto [in_p, in_c] = platform::spsc_ring(engine::DEVICE_RING_SAMPLES);
        input = std::move(in_p);
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).route.cue = engine::CueRoute::OtherDevice{std::move(hp_p)};
        mixer(engine).route.input = std::move(in_c);
    }

    // The other threads' share between two callbacks: drain the outputs, feed the input.
    void around(std::size_t frames) {
        recorder.pop(sink.data(), sink.size());
        headphones.pop(sink.data(), sink.size());
        for (std::size_t i = 0; i < 2 * frames + 2; ++i) input.push(0.05f);
    }

    void render(std::size_t frames) {
        out.resize(frames * 2);
        std::lock_guard lock(engine.mixer->lock);
        mixer(engine).render(out.data(), out.size(), 2);
    }

    // `blocks` callbacks of `frames`, uncounted: commands applied, stretchers primed.
    void warm_up(int blocks, std::size_t frames) {
        for (int i = 0; i < blocks; ++i) {
            around(frames);
            render(frames);
        }
    }

    // around(frames), then one render of `frames` with what it allocates and frees counted.
    test_support::AllocCounts counted_render(std::size_t frames) {
        around(frames);
        out.resize(frames * 2);
        std::lock_guard lock(engine.mixer->lock);
        test_support::CountAllocations count;
        mixer(engine).render(out.data(), out.size(), 2);
        return count.counts();
    }
};

int* volatile kept_int = nullptr;
void* volatile kept_block = nullptr;

TEST(RealTime, CounterSeesAllocations) {
    test_support::AllocCounts seen;
    {
        test_support::CountAllocations count;
        kept_int = new int(3);
        delete kept_int;
        kept_block = std::malloc(10);
        std::free(kept_block);
        seen = count.counts();
    }
    const std::size_t expected = test_support::counts_c_allocator() ? 2 : 1;
    EXPECT_EQ(seen.allocations, expected);
    EXPECT_EQ(seen.frees, expected);
}

TEST(RealTime, SteadyRenderNeitherAllocatesNorFrees) {
    Rig rig;
    rig.warm_up(300, 512);
    {
        std::lock_guard lock(rig.engine.mixer->lock);
        const auto& m = mixer(rig.engine);
        ASSERT_TRUE(m.decks[0].keylock && m.decks[1].keylock);
        ASSERT_TRUE(m.decks[0].playing && m.decks[1].playing);
        ASSERT_TRUE(m.recorder.has_value());
        for (const auto& deck : m.decks) ASSERT_TRUE(!deck.eq_flat && !deck.geq_flat && !deck.fx.idle());
    }
    std::size_t allocations = 0;
    std::size_t frees = 0;
    for (int i = 0; i < 500; ++i) {
        const auto counts = rig.counted_render(512);
        allocations += counts.allocations;
        frees += counts.frees;
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    std::lock_guard lock(rig.engine.mixer->lock);
    const auto& m = mixer(rig.engine);
    EXPECT_TRUE(m.decks[0].playing && m.decks[1].playing);  // still inside their loops
    EXPECT_LT(m.decks[1].rate, 1.0);                         // the glide ran
    EXPECT_EQ(rig.lost->load(), 0u);
    EXPECT_GT(m.master_meter, 0.0f);
}

// Key lock switched off and on again on a deck that keeps its stretcher: the reset and
// the first blocks after it run on the audio thread too.
TEST(RealTime, KeyLockOffAndOnAgainNeitherAllocatesNorFrees) {
    Rig rig;
    rig.warm_up(100, 512);
    std::size_t allocations = 0;
    std::size_t frees = 0;
    for (bool on : {false, true, false, true}) {
        rig.engine.send(Cmd::KeyLock{0, on, nullptr});
        rig.engine.send(Cmd::KeyLock{1, on, nullptr});
        for (int i = 0; i < 20; ++i) {
            const auto counts = rig.counted_render(512);
            allocations += counts.allocations;
            frees += counts.frees;
        }
        std::lock_guard lock(rig.engine.mixer->lock);
        ASSERT_EQ(mixer(rig.engine).decks[0].keylock, on);
        ASSERT_EQ(mixer(rig.engine).decks[1].keylock, on);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
}

TEST(RealTime, VaryingBlockSizesWithinTheReserveDoNotAllocate) {
    Rig rig;
    rig.warm_up(100, 1024);
    std::size_t allocations = 0;
    for (std::size_t frames : {64u, 8192u, 1u, 333u, 0u, 4096u, 2048u, 128u}) {
        allocations += rig.counted_render(frames).allocations;
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(RealTime, OnlyALongerBlockThanEverGrowsTheBuffers) {
    Rig rig;
    rig.warm_up(1, 512);
    rig.out.resize(2 * 10000);
    std::size_t first = 0;
    std::size_t second = 0;
    for (std::size_t* counted : {&first, &second}) *counted = rig.counted_render(10000).allocations;
    EXPECT_GT(first, 0u);
    EXPECT_EQ(second, 0u);
}

}  // namespace
