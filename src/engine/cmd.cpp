// Which commands carry a number the engine must never see.
#include "engine/cmd.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Lets one visitor take one lambda per command type; the last, generic lambda answers false for
// every kind that carries no number listed here.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Folds || over any count of scalars: true as soon as one is NaN or infinite, e.g. (1.0, NaN)
// gives true; an empty pack gives false.
template <typename... T>
bool any_non_finite(T... values) {
    return (!std::isfinite(values) || ...);
}

// Chosen for std::array arguments, whose elements are checked one by one, since std::isfinite
// takes only single numbers.
template <typename T, std::size_t N>
bool any_non_finite(const std::array<T, N>& values) {
    return std::any_of(values.begin(), values.end(), [](T v) { return !std::isfinite(v); });
}

}  // namespace

// Visits the command's variant; a type with no lambda of its own reaches the generic one and
// counts as finite.
bool carries_non_finite(const Cmd& cmd) {
    return std::visit(
        Overloaded{
            [](const Cmd::Seek& c) { return any_non_finite(c.pos); },
            [](const Cmd::Rate& c) { return any_non_finite(c.rate); },
            [](const Cmd::Glide& c) { return any_non_finite(c.target, static_cast<double>(c.seconds)); },
            [](const Cmd::Bend& c) { return any_non_finite(c.bend); },
            [](const Cmd::Fx& c) {
                const fx::FxParams& p = c.params;
                // amount is checked alone, the three timing values together; any one non-finite
                // value marks the whole command.
                return any_non_finite(p.amount) || any_non_finite(p.delay_time, p.echo_feedback, p.flanger_sweep);
            },
            [](const Cmd::BeatLength& c) { return any_non_finite(c.seconds); },
            [](const Cmd::Loop& c) { return c.range && any_non_finite(c.range->first, c.range->second); },
            [](const Cmd::Volume& c) { return any_non_finite(c.volume); },
            [](const Cmd::Eq& c) { return any_non_finite(c.gains); },
            [](const Cmd::Crossfader& c) { return any_non_finite(c.position); },
            [](const Cmd::Master& c) { return any_non_finite(c.volume); },
            [](const Cmd::CueMix& c) { return any_non_finite(c.mix); },
            [](const Cmd::CueVolume& c) { return any_non_finite(c.volume); },
            [](const Cmd::Input& c) { return any_non_finite(c.gain); },
            [](const Cmd::Geq& c) { return any_non_finite(c.gains); },
            [](const auto&) { return false; },
        },
        cmd.kind);
}

}  // namespace engine
