// The audio decoder's failures, sorted into the kinds the loader reacts to.
// Any thread.
#pragma once

#include <string>

namespace platform {

enum class DecodeErrorKind {
    Io,           // input/output, including the end of the file
    Malformed,    // the stream's data is not what its format says
    Seek,         // a seek could not be done
    Unsupported,  // a feature of the file that the decoder does not handle
    Limit,        // a size or memory limit was reached
    Reset,        // the decoder must be rebuilt before it can go on
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::Io;
    std::string detail;  // the library's or the system's own text

    // Return: the error's text as it goes into messages: the system's text for
    // input/output, "malformed stream: …", "seek error: …", "unsupported feature: …",
    // "limit reached: …", or "decoder needs to be reset".
    std::string text() const;
};

// Sorts one of FFmpeg's negative error codes into its kind, keeping FFmpeg's text.
DecodeError decode_error_from(int averror);

}  // namespace platform
