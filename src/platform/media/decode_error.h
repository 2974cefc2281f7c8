// The audio decoder's failures, sorted into the kinds the loader reacts to, each with a French
// text naming the common causes (empty file, truncated file, damaged or unknown format).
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
    TooLong,      // the reader's budget of work for the file ran out
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::Io;
    std::string detail;  // French

    // Return: the error's text as it goes into messages (the detail).
    std::string text() const;
};

// Sorts one of FFmpeg's negative error codes into its kind, with a French text for the causes a
// DJ meets ("fichier tronqué", "données illisibles (fichier abîmé ou format inconnu)",
// "mémoire insuffisante"...), platform::errno_text for the system's errors, and a French text of
// its kind for the rare rest: never the system's or FFmpeg's English words.
DecodeError decode_error_from(int averror);

}  // namespace platform
