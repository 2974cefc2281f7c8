// Starting the engine on the sound devices and moving it to another configuration.
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/device_plan.h"
#include "engine/device_rules.h"
#include "engine/device_streams.h"
#include "engine/devices.h"
#include "engine/engine.h"
#include "engine/master_fill.h"
#include "platform/audio/portaudio_host.h"
#include "platform/dsp/stretcher.h"

namespace engine {

namespace {

// What a rate change puts into the decks, made before the mixer lock is taken; after
// the swap it holds the replaced parts, released once the lock is let go.
struct DeckParts {
    std::array<std::optional<fx::Fx>, 2> fx;
    std::array<std::unique_ptr<platform::Stretcher>, 2> stretchers;
};

// The new effects (and stretchers for the decks that have one) for `rate`.
// Allocates: not on the audio thread, not under the mixer lock.
DeckParts make_parts(const std::array<bool, 2>& has_stretcher, std::uint32_t rate) {
    DeckParts parts;
    for (std::size_t i = 0; i < 2; ++i) {
        parts.fx[i].emplace(static_cast<float>(rate));
        if (has_stretcher[i]) parts.stretchers[i] = platform::Stretcher::create(2, rate);
    }
    return parts;
}

// Re-tunes one deck for `rate` with the parts made for it: filters redesigned from
// the stored gains, analysers cleared, effects replaced keeping their settings and
// beat, the stretcher replaced. The replaced parts end up in `fx` and `stretcher`.
// Under the mixer lock.
void retune(Deck& deck, float old_rate, float rate, std::optional<fx::Fx>& fx,
            std::unique_ptr<platform::Stretcher>& stretcher) {
    set_eq(deck, deck.eq.gains, rate);
    set_geq(deck, deck.geq.gains, deck.geq_on, rate);
    analyzers(deck, rate);

    fx->take_settings(deck.fx);
    std::swap(deck.fx, *fx);

    if (!deck.stretcher) return;
    // Only a deck given its stretcher while the parts were made lacks one here.
    if (!stretcher) stretcher = platform::Stretcher::create(2, static_cast<std::uint32_t>(rate));
    if (!stretcher) return;  // the library failed: the deck keeps the one it has
    // While key lock runs the read position leads by the stretcher's delay; keep it
    // leading by the new stretcher's delay.
    if (deck.keylock) deck.pos -= keylock_latency(deck, old_rate);
    std::swap(deck.stretcher, stretcher);
    if (deck.keylock) deck.pos += keylock_latency(deck, rate);
    deck.last_transpose = 1.0f;
}

// The render's route for a plan; the headphone and input streams move out of the plan.
Route make_route(DevicePlan& plan, platform::StreamHandle& cue_stream, platform::StreamHandle& input_stream) {
    Route route;
    route.out_channel = plan.out_channel();
    if (auto* same = std::get_if<SameDeviceCue>(&plan.cue)) {
        route.cue = CueRoute::SameDevice{same->first};
    } else if (auto* other = std::get_if<OtherDeviceCue>(&plan.cue)) {
        route.cue = CueRoute::OtherDevice{std::move(other->ring)};
        cue_stream = std::move(other->stream);
    }
    if (plan.input) {
        route.input = std::move(plan.input->ring);
        input_stream = std::move(plan.input->stream);
    }
    return route;
}

}  // namespace

std::expected<Engine, std::string> Engine::start(const AudioConfig& config) {
    return start(platform::portaudio_host(), config);
}

std::expected<Engine, std::string> Engine::start(platform::AudioHost& host, const AudioConfig& config) {
    Engine engine = create();
    engine.host = &host;
    auto first = engine.reconfigure(host, config);
    if (first) return engine;
    auto second = engine.reconfigure(host, AudioConfig{});
    if (!second) return std::unexpected(start_failure(first.error(), second.error()));
    engine.status = fallback_status(engine.status, first.error());
    return engine;
}

std::expected<void, std::string> Engine::reconfigure(const AudioConfig& config) {
    return reconfigure(host ? *host : platform::portaudio_host(), config);
}

std::expected<void, std::string> Engine::reconfigure(platform::AudioHost& on, const AudioConfig& wanted) {
    host = &on;
    // Nothing plays from here until the new master stream starts.
    streams.clear();

    auto plan = plan_devices(on, wanted);
    if (!plan) return std::unexpected(plan.error());

    // The effects and stretchers for a new rate allocate (a stretcher takes tens of
    // milliseconds): they are made before the lock that installs them. Only this
    // thread changes the Mixer's rate; which decks hold a stretcher is read under a
    // short lock that no callback competes for, the streams being stopped.
    Mixer& m = mixer->mixer;
    const float old_rate = m.rate;
    const bool new_rate = rate_changed(old_rate, plan->rate);
    DeckParts parts;
    if (new_rate) {
        std::array<bool, 2> has_stretcher{};
        {
            std::lock_guard lock(mixer->lock);
            for (std::size_t i = 0; i < 2; ++i) has_stretcher[i] = m.decks[i].stretcher != nullptr;
        }
        parts = make_parts(has_stretcher, plan->rate);
    }

    platform::StreamHandle cue_stream;
    platform::StreamHandle input_stream;
    Route route = make_route(*plan, cue_stream, input_stream);
    {
        std::lock_guard lock(mixer->lock);
        if (mixer->unusable.load()) return std::unexpected(std::string(texts::MIXER_BLOCKED));
        if (new_rate) {
            const float rate_hz = static_cast<float>(plan->rate);
            m.rate = rate_hz;
            for (std::size_t i = 0; i < 2; ++i)
                retune(m.decks[i], old_rate, rate_hz, parts.fx[i], parts.stretchers[i]);
        }
        std::swap(m.route.out_channel, route.out_channel);
        m.route.cue.swap(route.cue);
        m.route.input.swap(route.input);
    }
    // The replaced effects, stretchers and ring ends are released here, unlocked.
    parts = DeckParts{};
    route = Route{};

    auto master = build_output_stream(*plan->master, plan->output,
                                      [shared = mixer](std::span<float> buffer, std::size_t channels) {
                                          master_fill(*shared, buffer, channels);
                                      });
    if (!master) return std::unexpected(master.error());
    if (auto started = (*master)->start(); !started) return std::unexpected(started.error());

    std::vector<std::string> warnings = std::move(plan->warnings);
    streams.push_back(std::move(*master));
    for (auto* stream : {&cue_stream, &input_stream}) {
        if (!*stream) continue;
        if (auto started = (*stream)->start(); !started) warnings.push_back(started.error());
        streams.push_back(std::move(*stream));
    }

    rate = plan->rate;
    channels = plan->output.channels;
    status = status_line(device_name(*plan->master), plan->pair, plan->cue_text, plan->input_text, plan->rate,
                         warnings);
    config = wanted.clone();
    config.output_pair = plan->pair;
    return {};
}

}  // namespace engine
