// The render neither allocates nor frees, with everything switched on: in steady state,
// and while it applies the commands that hand memory over (a load, key lock bringing a
// stretcher, a recorder attached and let go) or right after a reconfiguration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/alloc_counter.h"
#include "support/fake_audio_host.h"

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

// Runs `body` on a thread of its own and counts what that thread allocates and frees,
// as PortAudio starts a new callback thread for every stream it opens.
template <typename Body>
test_support::AllocCounts counted_on_new_thread(Body&& body) {
    test_support::AllocCounts counts;
    std::thread thread([&] {
        test_support::CountAllocations count;
        body();
        counts = count.counts();
    });
    thread.join();
    return counts;
}

struct Rig {
    Engine engine;
    platform::RingConsumer recorder;
    platform::RingConsumer headphones;
    platform::RingProducer input;
    std::shared_ptr<std::atomic<std::uint64_t>> lost = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<float> out;
    std::vector<float> sink = std::vector<float>(1 << 16);

    explicit Rig(bool key_lock = true, Engine started = Engine::create()) : engine(std::move(started)) {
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
        if (key_lock) {
            engine.send(Cmd::KeyLock{0, true, platform::Stretcher::create(2, 44100)});
            engine.send(Cmd::KeyLock{1, true, platform::Stretcher::create(2, 44100)});
        }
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

    // `blocks` renders of `frames` on a new thread, the first of them applying what was
    // sent; what that thread allocates and frees, counted.
    test_support::AllocCounts counted_callbacks(int blocks, std::size_t frames) {
        out.resize(frames * 2);
        return counted_on_new_thread([&] {
            for (int i = 0; i < blocks; ++i) {
                std::lock_guard lock(engine.mixer->lock);
                mixer(engine).render(out.data(), out.size(), 2);
            }
        });
    }

    // What the render handed back since the last call, in order.
    std::vector<engine::Released> returned() {
        std::vector<engine::Released> items;
        while (auto item = engine.retired.try_recv()) items.push_back(std::move(*item));
        return items;
    }
};

void expect_none(const test_support::AllocCounts& counts) {
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
}

template <typename T>
bool holds(const std::vector<engine::Released>& items, std::size_t index) {
    return index < items.size() && std::holds_alternative<T>(items[index]);
}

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

// The replaced track is the deck's only reference: released on the audio thread it
// would free a whole decoded track.
TEST(RealTime, LoadReplacingATrackNeitherAllocatesNorFrees) {
    Rig rig;
    rig.warm_up(100, 512);
    auto next = music(5, 48000);
    rig.engine.send(Cmd::Load{1, next});
    rig.engine.send(Cmd::Play{1, true});
    expect_none(rig.counted_callbacks(20, 512));
    {
        std::lock_guard lock(rig.engine.mixer->lock);
        EXPECT_EQ(mixer(rig.engine).decks[1].track, next);
        EXPECT_TRUE(mixer(rig.engine).decks[1].playing);
    }
    const auto back = rig.returned();
    ASSERT_EQ(back.size(), 1u);
    ASSERT_TRUE(holds<engine_test::TrackRef>(back, 0));
    EXPECT_EQ(std::get<engine_test::TrackRef>(back[0]).use_count(), 1);
}

// Key lock switched on with the deck's first stretcher (reset, then its first blocks on
// the audio thread), then a second stretcher for the same deck, which goes back.
TEST(RealTime, KeyLockWithAFirstThenASecondStretcherNeitherAllocatesNorFrees) {
    Rig rig(/*key_lock=*/false);
    rig.warm_up(100, 512);
    auto* first = platform::Stretcher::create(2, 44100).release();
    rig.engine.send(Cmd::KeyLock{0, true, std::unique_ptr<platform::Stretcher>(first)});
    rig.engine.send(Cmd::KeyLock{1, true, platform::Stretcher::create(2, 44100)});
    expect_none(rig.counted_callbacks(20, 512));
    rig.engine.send(Cmd::KeyLock{0, true, platform::Stretcher::create(2, 44100)});
    expect_none(rig.counted_callbacks(20, 512));
    {
        std::lock_guard lock(rig.engine.mixer->lock);
        EXPECT_TRUE(mixer(rig.engine).decks[0].keylock && mixer(rig.engine).decks[1].keylock);
        EXPECT_EQ(mixer(rig.engine).decks[0].stretcher.get(), first);
    }
    const auto back = rig.returned();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(holds<std::unique_ptr<platform::Stretcher>>(back, 0));
}

// Both writers are gone, so letting go of either ring end would free the ring's storage
// (four seconds of samples) on the audio thread.
TEST(RealTime, RecorderAttachedOverAnotherThenDetachedNeitherAllocatesNorFrees) {
    Rig rig;
    rig.warm_up(100, 512);
    rig.recorder.reset();
    auto [producer, consumer] = platform::spsc_ring(8 * 44100);
    auto lost = std::make_shared<std::atomic<std::uint64_t>>(0);
    rig.engine.send(Cmd::AttachRecorder{std::move(producer), lost});
    expect_none(rig.counted_callbacks(10, 512));
    EXPECT_GT(consumer.queued(), 0u);
    consumer.reset();
    rig.engine.send(Cmd::DetachRecorder{});
    expect_none(rig.counted_callbacks(10, 512));
    std::lock_guard lock(rig.engine.mixer->lock);
    EXPECT_FALSE(mixer(rig.engine).recorder.has_value());
    const auto back = rig.returned();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(holds<engine::RecorderFeed>(back, 0) && holds<engine::RecorderFeed>(back, 1));
}

// A device at another rate rebuilds the effects and stretchers; the new stream's
// callback thread then applies a load at once. The whole callback is counted: the
// device block, the mixer's try-lock, the render.
TEST(RealTime, ReconfiguredToAnotherRateThenLoadNeitherAllocatesNorFrees) {
    fake::FakeHost host;
    auto card = host.add(std::make_shared<fake::FakeDevice>("Carte", std::vector{fake::range(2, 8000, 96000)}));
    auto card48 = host.add(std::make_shared<fake::FakeDevice>("Carte 48k", std::vector{fake::range(2, 8000, 96000)}));
    card48->rate = 48000;
    engine::AudioConfig config;
    config.output = card->id().text();
    auto started = Engine::start(host, config);
    ASSERT_TRUE(started) << started.error();
    Rig rig(/*key_lock=*/true, std::move(*started));
    rig.warm_up(100, 512);

    config.output = card48->id().text();
    ASSERT_TRUE(rig.engine.reconfigure(host, config));
    ASSERT_EQ(rig.engine.rate, 48000u);
    fake::FakeStream* stream = card48->last_stream();
    ASSERT_NE(stream, nullptr);
    auto next = music(5, 48000);
    rig.engine.send(Cmd::Load{1, next});
    rig.engine.send(Cmd::Play{1, true});
    std::vector<float> block(2 * 512);
    expect_none(counted_on_new_thread([&] {
        for (int i = 0; i < 20; ++i) stream->output(block.data(), block.size());
    }));
    {
        std::lock_guard lock(rig.engine.mixer->lock);
        const auto& deck = mixer(rig.engine).decks[1];
        EXPECT_EQ(deck.track, next);
        EXPECT_TRUE(deck.playing && deck.keylock);
    }
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 0.0f);
    EXPECT_TRUE(holds<engine_test::TrackRef>(rig.returned(), 0));
}

}  // namespace
