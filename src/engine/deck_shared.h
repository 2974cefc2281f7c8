// State the render publishes for the interface: per deck, and the two level cells.
// Written only by the render at the end of each callback (relaxed stores), read by any
// thread (relaxed loads). Floats travel as their bits.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

namespace engine {

struct DeckShared {
    std::array<std::atomic<std::uint32_t>, 16> bands{};  // analyser band levels, f32 bits
    std::atomic<std::uint64_t> pos{0};                   // position as heard, track frames, f64 bits
    std::atomic<std::uint64_t> rate{0};                  // rate in force, f64 bits
    std::atomic<std::uint32_t> meter{0};                 // peak after the fader, f32 bits
    std::atomic<bool> playing{false};
    // Cmd::Play and Cmd::Load applied to the deck so far; stored after `playing`, with release, so
    // that a reader who finds a count also finds the play state of that block or a later one.
    std::atomic<std::uint64_t> plays{0};
    // Cmd::Load and Cmd::Seek applied to the deck so far; stored after `pos`, with release, as
    // `plays` after `playing`.
    std::atomic<std::uint64_t> moves{0};
    // When the render last published, steady-clock ticks; 0 before its first block.
    std::atomic<std::int64_t> rendered{0};

    // Readers, any thread, lock-free.
    double position() const { return std::bit_cast<double>(pos.load(std::memory_order_relaxed)); }
    double speed() const { return std::bit_cast<double>(rate.load(std::memory_order_relaxed)); }
    float level() const { return std::bit_cast<float>(meter.load(std::memory_order_relaxed)); }
    float band(std::size_t i) const { return std::bit_cast<float>(bands[i].load(std::memory_order_relaxed)); }
    bool is_playing() const { return playing.load(std::memory_order_relaxed); }
    // Read before `is_playing`.
    std::uint64_t plays_applied() const { return plays.load(std::memory_order_acquire); }
    // Read before `position`.
    std::uint64_t moves_applied() const { return moves.load(std::memory_order_acquire); }
    std::int64_t rendered_at() const { return rendered.load(std::memory_order_relaxed); }
};

using SharedDecks = std::array<DeckShared, 2>;

// A 32-bit float held as its bits in an atomic cell (master and input levels).
using LevelCell = std::atomic<std::uint32_t>;

// Any thread, lock-free.
inline float load_level(const LevelCell& cell) {
    return std::bit_cast<float>(cell.load(std::memory_order_relaxed));
}
// Audio thread (the render), lock-free.
inline void store_level(LevelCell& cell, float value) {
    cell.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
}

}  // namespace engine
