// A recording's file writer: takes interleaved stereo float blocks at the file's rate.
//
// Thread contract: made, used and finished on the writer thread only.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace recorder {

class Sink {
public:
    virtual ~Sink() = default;
    // Pre: `samples` holds whole stereo frames (an even count).
    // Return: a French message when the block could not be written.
    virtual std::expected<void, std::string> write(std::span<const float> samples) = 0;
    // Completes and closes the file. Called at most once, as the last call;
    // a sink dropped without it still flushes (ignoring errors) and closes.
    virtual std::expected<void, std::string> finish() = 0;
};

}  // namespace recorder
