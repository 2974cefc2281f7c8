/*
 * Converts between the engine's float samples and the integer and float formats of audio devices:
 * floats are scaled, saturated and truncated on the way out and scaled back on the way in, one
 * block at a time, with no allocation.
 */
#include "engine/sample_convert.h"

#include <cmath>
#include <cstring>

namespace engine {

std::int16_t to_i16(float x) {
    if (std::isnan(x)) return 0;
    float v = x * 32768.0f;
    // Example: 0.5 gives 16384; 1.0 gives 32768 and saturates to 32767, while −1.0 reaches −32768;
    // −0.00002 gives −0.65, truncated to 0.
    if (v <= -32768.0f) return -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<std::int16_t>(v);  // truncates toward zero
}

// Shifts the signed value up by 32768: −1.0 gives 0, silence 32768 and 1.0 gives 65535.
std::uint16_t to_u16(float x) { return static_cast<std::uint16_t>(static_cast<std::int32_t>(to_i16(x)) + 32768); }

std::int32_t to_i32(float x) {
    if (std::isnan(x)) return 0;
    // In double the limit 2147483647 is exact, whereas in float it would round to 2147483648.
    double v = static_cast<double>(x) * 2147483648.0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

bool is_output_format(platform::SampleFormat format) {
    using F = platform::SampleFormat;
    return format == F::I16 || format == F::I32 || format == F::U16 || format == F::F32 || format == F::F64;
}

bool is_input_format(platform::SampleFormat format) {
    return is_output_format(format) && format != platform::SampleFormat::F64;
}

void write_samples(std::span<const float> in, void* block, platform::SampleFormat format) {
    using F = platform::SampleFormat;
    switch (format) {
        // F32 is copied byte for byte, with no clamping or NaN check.
        case F::F32: std::memcpy(block, in.data(), in.size_bytes()); return;
        case F::F64: {
            auto* out = static_cast<double*>(block);
            for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i];
            return;
        }
        case F::I16: {
            auto* out = static_cast<std::int16_t*>(block);
            for (std::size_t i = 0; i < in.size(); ++i) out[i] = to_i16(in[i]);
            return;
        }
        case F::U16: {
            auto* out = static_cast<std::uint16_t*>(block);
            for (std::size_t i = 0; i < in.size(); ++i) out[i] = to_u16(in[i]);
            return;
        }
        case F::I32: {
            auto* out = static_cast<std::int32_t*>(block);
            for (std::size_t i = 0; i < in.size(); ++i) out[i] = to_i32(in[i]);
            return;
        }
        // Formats outside the list leave the block untouched.
        default: return;
    }
}

float read_sample(const void* block, std::size_t index, platform::SampleFormat format) {
    using F = platform::SampleFormat;
    switch (format) {
        case F::F32: return static_cast<const float*>(block)[index];
        case F::I16: return from_i16(static_cast<const std::int16_t*>(block)[index]);
        case F::U16: return from_u16(static_cast<const std::uint16_t*>(block)[index]);
        case F::I32: return from_i32(static_cast<const std::int32_t*>(block)[index]);
        // F64 and any other format read as 0, which is why is_input_format leaves F64 out.
        default: return 0.0f;
    }
}

}  // namespace engine
