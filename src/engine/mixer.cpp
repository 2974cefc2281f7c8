/*
 * Renders one block of the mix on the audio thread. It applies queued commands, computes fader and
 * crossfader gains, trims the input backlog, and lets each deck fill its stereo scratch buffer.
 * Then, frame by frame, it runs each deck's effects, analysers and meter, and sums the decks and
 * the input. The sum is soft-clipped, fed to the recorder, and written to the master pair and the
 * headphone route. At the end, each deck's state and the levels are published to atomic cells for
 * the main thread.
 */
#include "engine/mixer.h"

#include "fx/denormals.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

namespace engine {

namespace {

// Maps a crossfader of 0..1 to an angle of 0..π/2.
constexpr float HALF_PI = 1.5707964f;
// Samples up to this magnitude pass the clipper unchanged.
constexpr float CLIP_KNEE = 0.7f;

// Peak hold with decay; a NaN never replaces the level.
inline float peak(float level, float decay, float magnitude) { return std::fmax(level * decay, magnitude); }

struct Pair {
    float l = 0;
    float r = 0;
};

}  // namespace

// Above the knee, tanh squeezes the excess into the remaining 0.3, so the output approaches but
// never exceeds 1. For x = 1.0: tanh(0.3/0.3) ≈ 0.762, giving 0.7 + 0.3·0.762 ≈ 0.929. NaN fails
// the comparison and is returned as it is.
float soft_clip(float x) {
    const float a = std::abs(x);
    if (!(a > CLIP_KNEE)) return x;
    return std::copysign(CLIP_KNEE + 0.3f * std::tanh((a - CLIP_KNEE) / 0.3f), x);
}

Mixer::Mixer(platform::Receiver<Cmd> commands_end, platform::BoundedSender<Released> retired_end,
             std::shared_ptr<SharedDecks> shared_cells, std::shared_ptr<LevelCell> master_cell,
             std::shared_ptr<LevelCell> input_cell)
    : commands(std::move(commands_end)),
      retired(std::move(retired_end)),
      shared(std::move(shared_cells)),
      master_level(std::move(master_cell)),
      input_level(std::move(input_cell)) {
    // Capacity is reserved here, off the audio thread, so render can fill these buffers without
    // growing them for ordinary block sizes.
    for (auto& buffer : scratch) buffer.reserve(BLOCK_RESERVE);
    for (auto& buffer : stretched) buffer.reserve(BLOCK_RESERVE);
}

void Mixer::render(std::span<float> out, std::size_t channels) {
    // Decaying filter and effect states must not fall into slow subnormal arithmetic.
    fx::FlushDenormals flush_denormals;

    // 1. Commands, in the order sent.
    apply_commands();

    // 2. Fader gains (volume²) and crossfader gains (equal power).
    const std::array<float, 2> volume2 = {decks[0].volume * decks[0].volume, decks[1].volume * decks[1].volume};
    const float theta = crossfader * HALF_PI;
    // Equal power: at a crossfader of 0.5, θ = π/4 and both decks get about 0.707 of volume², so
    // the summed power stays constant across the sweep.
    const std::array<float, 2> gain = {volume2[0] * std::cos(theta), volume2[1] * std::sin(theta)};

    // 3. Input backlog: keep at most INPUT_BACKLOG_SAMPLES queued, whole frames only.
    platform::RingConsumer* input = route.input ? &*route.input : nullptr;
    if (input) {
        const std::size_t queued = input->queued();
        // Masking the low bit discards an even count, so the next sample popped is still a left
        // one. For example, 5 over the limit discards 4.
        if (queued >= INPUT_BACKLOG_SAMPLES) input->discard((queued - INPUT_BACKLOG_SAMPLES) & ~std::size_t{1});
    }

    // 4. Deck blocks.
    const bool whole = channels > 0 && out.size() % channels == 0;
    // Zero channels, or a block that is not whole frames, is silenced and rendered as 0 frames;
    // the decks are still called with 0 frames.
    const std::size_t frames = whole ? out.size() / channels : 0;
    if (!whole) std::fill(out.begin(), out.end(), 0.0f);
    for (std::size_t d = 0; d < decks.size(); ++d) deck_block(decks[d], rate, frames, scratch[d], stretched[d]);

    // 5. Mixing.
    const std::size_t out_channel = route.out_channel;
    const auto* same_device = std::get_if<CueRoute::SameDevice>(&route.cue);
    auto* other_device = std::get_if<CueRoute::OtherDevice>(&route.cue);

    for (std::size_t i = 0; i < frames; ++i) {
        Pair mix;
        Pair cue;
        for (std::size_t d = 0; d < decks.size(); ++d) {
            Deck& deck = decks[d];
            // Scratch buffers are interleaved stereo whatever the device's channel count.
            const fx::Frame wet = deck.fx.process({scratch[d][2 * i], scratch[d][2 * i + 1]});
            const Pair y{wet.l, wet.r};
            fx::run_analyzers(deck.analyzers, deck.bands, (y.l + y.r) * 0.5f);
            // The deck meter is after the fader (volume²) but before the crossfader.
            deck.meter = peak(deck.meter, METER_DECAY, std::fmax(std::abs(y.l), std::abs(y.r)) * volume2[d]);
            mix.l += y.l * gain[d];
            mix.r += y.r * gain[d];
            if (deck.pfl) {
                cue.l += y.l;
                cue.r += y.r;
            }
        }

        if (input) {
            Pair in;
            // A lone queued sample is left for the next frame; this frame's input is silent, and
            // the meter just decays.
            if (input->queued() >= 2) {
                in.l = input->pop().value_or(0.0f);
                in.r = input->pop().value_or(0.0f);
            }
            // The input meter includes input_gain even when the input is not sent to the master.
            input_meter = peak(input_meter, METER_DECAY, std::fmax(std::abs(in.l), std::abs(in.r)) * input_gain);
            if (input_to_master) {
                mix.l += in.l * input_gain;
                mix.r += in.r * input_gain;
            }
        }

        // The master gain is applied before clipping, so the meter, recorder and output all see
        // the clipped signal.
        mix.l = soft_clip(mix.l * master);
        mix.r = soft_clip(mix.r * master);
        master_meter = peak(master_meter, METER_DECAY, std::fmax(std::abs(mix.l), std::abs(mix.r)));

        if (recorder) {
            // Only whole frames are recorded; a frame with no room is counted in `dropped`.
            if (recorder->ring.empty_slots() >= 2) {
                recorder->ring.push(mix.l);
                recorder->ring.push(mix.r);
            } else if (recorder->dropped) {
                recorder->dropped->fetch_add(1, std::memory_order_relaxed);
            }
        }

        float* chunk = out.data() + i * channels;
        // Channels outside the master pair stay silent.
        std::fill(chunk, chunk + channels, 0.0f);
        put_pair(chunk, channels, out_channel, mix.l, mix.r);

        if (same_device || other_device) {
            // cue_mix blends master against the PFL sum: at 0.25, the headphones hear 25% master
            // and 75% of the pre-listened decks.
            const float h_l = soft_clip((mix.l * cue_mix + cue.l * (1 - cue_mix)) * cue_volume);
            const float h_r = soft_clip((mix.r * cue_mix + cue.r * (1 - cue_mix)) * cue_volume);
            if (same_device) {
                // A headphone pair that does not fit the device's channels is skipped. Written
                // after the master pair, it replaces the master on any channel the two share.
                if (same_device->first + 1 < channels) {
                    chunk[same_device->first] = h_l;
                    chunk[same_device->first + 1] = h_r;
                }
            } else if (other_device->ring.empty_slots() >= 2) {
                other_device->ring.push(h_l);
                other_device->ring.push(h_r);
            }
        }
    }

    // 6. Publishing, deck A then deck B, then the levels.
    if (shared) {
        // Raw steady_clock ticks, which Engine turns back into a time point to judge whether the
        // render still runs.
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t d = 0; d < decks.size(); ++d) {
            const Deck& deck = decks[d];
            DeckShared& cell = (*shared)[d];
            // With key lock, the read position leads by the stretcher's delay, so the heard
            // position subtracts it.
            const double heard = deck.keylock ? deck.pos - keylock_latency(deck, rate) : deck.pos;
            cell.pos.store(std::bit_cast<std::uint64_t>(heard), std::memory_order_relaxed);
            cell.rate.store(std::bit_cast<std::uint64_t>(deck.rate), std::memory_order_relaxed);
            cell.playing.store(deck.playing, std::memory_order_relaxed);
            // The counters are stored with release after the relaxed stores above, so a reader
            // that acquires them also sees that position and play state.
            cell.moves.store(deck.moves, std::memory_order_release);
            cell.plays.store(deck.plays, std::memory_order_release);
            cell.rendered.store(now, std::memory_order_relaxed);
            cell.meter.store(std::bit_cast<std::uint32_t>(deck.meter), std::memory_order_relaxed);
            for (std::size_t b = 0; b < deck.bands.size(); ++b)
                cell.bands[b].store(std::bit_cast<std::uint32_t>(deck.bands[b]), std::memory_order_relaxed);
        }
    }
    if (master_level) store_level(*master_level, master_meter);
    if (input_level) store_level(*input_level, input_meter);
}

}  // namespace engine
