// Sample conversions at the device boundary.
//
// Thread contract: audio thread, lock-free; never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/audio/audio_device.h"

namespace engine {

// trunc(clamp(x × 32768, −32768, 32767)); NaN gives 0.
std::int16_t to_i16(float x);
// to_i16(x) + 32768.
std::uint16_t to_u16(float x);
// trunc(x × 2147483648) saturated to the 32-bit range; NaN gives 0.
std::int32_t to_i32(float x);

inline float from_i16(std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
inline float from_i32(std::int32_t v) { return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0)); }
inline float from_u16(std::uint16_t v) { return (static_cast<float>(v) - 32768.0f) * (1.0f / 32768.0f); }

// Output formats the engine writes: i16, i32, u16, f32, f64.
bool is_output_format(platform::SampleFormat format);
// Input formats the engine reads: i16, i32, u16, f32.
bool is_input_format(platform::SampleFormat format);

// Writes `in` into `block` (room for in.size() samples of `format`).
// Pre: is_output_format(format).
void write_samples(std::span<const float> in, void* block, platform::SampleFormat format);

// Sample `index` of `block`, a block of `format`, as a float.
// Pre: is_input_format(format).
float read_sample(const void* block, std::size_t index, platform::SampleFormat format);

}  // namespace engine
