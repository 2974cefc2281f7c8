#pragma once
// The interface-side state of one deck and the analysed track it holds. Plain data, main thread
// only; the engine's own deck state is engine::Deck / engine::DeckShared.

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/track_audio.h"
#include "analysis/waveform.h"
#include "fx/fx_params.h"
#include "platform/window/textures.h"

namespace analysis {
class CoverJob;
}

namespace app {

// The pitch ranges ±6 %, ±8 %, ±16 %, ±50 %, indexed by Deck::pitch_range.
inline constexpr std::array<double, 4> PITCH_RANGES = {0.06, 0.08, 0.16, 0.5};
// The beat-loop lengths in beats, by loop size 0..5.
inline constexpr std::array<double, 6> LOOP_BEATS = {0.5, 1, 2, 4, 8, 16};

// The analysed track on a deck.
struct LoadedTrack {
    std::optional<double> bpm;                        // absent: no tempo
    std::vector<analysis::WaveformPoint> waveform;    // the overview points
    std::shared_ptr<const analysis::TrackAudio> audio;  // also held by the engine
    double offset = 0;                                // first beat, seconds
    std::optional<std::uint8_t> key;                  // 0..11 major C..B, 12..23 minor
};

struct Deck {
    std::optional<std::size_t> track;                    // index into the library's tracks
    std::optional<std::pair<double, double>> loop_range;  // active loop, track frames
    std::optional<double> loop_beats;                    // beats of the active beat loop
    std::optional<double> loop_in;                       // manual loop IN point, frames
    std::array<std::optional<double>, 4> hot_cues{};     // seconds
    std::optional<LoadedTrack> loaded;                   // absent: empty deck or load not finished
    std::optional<platform::Texture> cover;              // texture "cover{deck}"
    // The loaded track's cover, still decoding after the track landed; it becomes `cover` when it
    // comes, and letting it go ends its decoding.
    std::shared_ptr<analysis::CoverJob> late_cover;
    std::string title;
    std::string artist;
    std::optional<std::filesystem::path> path;           // the file being loaded or loaded
    std::optional<std::string> error;                    // load or analysis error shown on the deck
    double pitch = 0;                                    // speed = 1 + pitch
    std::size_t pitch_range = 1;                         // index into PITCH_RANGES (±8 %)
    double cue_point = 0;                                // frames
    double bend_sent = 0;                                // last bend sent to the engine
    double button_nudge = 0;                             // −0.04 / +0.04 while a nudge button is held
    double midi_nudge = 0;                               // the same for the MIDI nudge controls
    double jog = 0;                                      // relative MIDI jog accumulator
    std::array<float, 16> geq_gains{};                   // dB, −12..+12
    std::array<float, 16> geq_bars{};                    // analyser bars 0..1 (display only)
    std::array<float, 16> geq_peaks{};                   // analyser peak marks 0..1 (display only)
    std::size_t geq_band = 0;                            // band last pressed or dragged
    fx::FxParams fx;
    float volume = 0.85f;                                // channel fader 0..1
    std::array<float, 3> eq{};                           // dB: GRAVES, MÉDIUMS, AIGUS
    float zoom = 8.0f;                                   // seconds shown in the waveform view, 2..40
    float beat_sent = 0;                                 // beat length last sent (0: none yet)
    float glide_secs = 4.0f;                             // return to normal speed: 1, 2, 4, 8 or 16 s
    bool loading = false;
    bool reverse = false;
    bool sync = false;
    bool gliding = false;
    bool autoplay = false;      // the load under way starts the deck when it lands
    bool ping_pong = false;
    bool pfl = false;
    bool keylock = false;
    bool stretch_sent = false;  // a time-stretcher was already handed to the engine for this deck
    bool geq_on = true;
    bool geq_dirty = false;     // graphic EQ changed and not yet written to the settings file
    // While a MIDI knob turns a band: the time of its first change not yet written (absent when
    // none waits) and of its last.
    std::optional<std::chrono::steady_clock::time_point> geq_knob_first;
    std::chrono::steady_clock::time_point geq_knob_last{};
};

// Whether the track loading onto the deck starts as soon as it lands.
inline bool start_pending(const Deck& deck) { return deck.loading && deck.autoplay; }

// The deck's tempo when it has a loaded track with a usable one. A tempo that is not a positive,
// finite number whose beat has a finite length (a damaged analysis memory line) counts as none:
// tempo arithmetic on it would divide by zero or never end.
inline std::optional<double> known_bpm(const Deck& deck) {
    if (!deck.loaded || !deck.loaded->bpm) return std::nullopt;
    const double bpm = *deck.loaded->bpm;
    if (!std::isfinite(bpm) || bpm <= 0 || !std::isfinite(60 / bpm)) return std::nullopt;
    return bpm;
}

}  // namespace app
