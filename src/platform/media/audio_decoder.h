// One audio track's decoder over FFmpeg: packets in, interleaved 32-bit float buffers
// out (integer formats scaled to -1..1). Not on the audio thread (allocates, blocks on
// nothing but the CPU). One decoder per thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/media/decode_error.h"

struct AVCodecParameters;

namespace platform {

class Packet;

// One decoded buffer, valid only during the callback that receives it.
struct AudioBuffer {
    unsigned channels = 0;          // as the decoder reports it (may be 0)
    std::uint32_t rate = 0;         // Hz
    std::span<const float> samples; // interleaved, whole frames
};

using BufferSink = std::function<void(const AudioBuffer&)>;

class AudioDecoder {
public:
    AudioDecoder(AudioDecoder&&) noexcept;
    AudioDecoder& operator=(AudioDecoder&&) noexcept;
    ~AudioDecoder();

    // Decodes one packet and hands each buffer it yields to `sink`, in order.
    // Return: an error of the packet (a malformed packet may still have given
    // buffers before the error).
    std::expected<void, DecodeError> decode(const Packet& packet, const BufferSink& sink);

    // At the end of the stream: hands over what the decoder still holds.
    std::expected<void, DecodeError> flush(const BufferSink& sink);

private:
    friend class MediaReader;
    struct Impl;
    explicit AudioDecoder(std::unique_ptr<Impl> impl);
    static std::expected<AudioDecoder, DecodeError> create(const AVCodecParameters* params,
                                                           int time_base_num, int time_base_den);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
