/*
 * Turns one FFmpeg error code into a DecodeError. kind_of sorts specific codes into kinds and
 * sends other small errno codes to Io. text_of picks a text for specific codes first, then falls
 * back to a text for the kind. decode_error_from computes the kind once and passes it to text_of,
 * so both always agree.
 */
#include "platform/media/decode_error.h"

#include <cerrno>

#include "platform/files/errno_text.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform {

std::string DecodeError::text() const { return detail; }

namespace {

DecodeErrorKind kind_of(int code) {
    switch (code) {
    // The reader's read callback returns EOF when the file ends. An early end of file is thus
    // treated as an input/output failure, and text_of calls it "fichier tronqué".
    case AVERROR_EOF: return DecodeErrorKind::Io;
    // The reader's callbacks return AVERROR_EXIT once their work budget has run out.
    case AVERROR_EXIT: return DecodeErrorKind::TooLong;
    case AVERROR_INPUT_CHANGED:
    case AVERROR_OUTPUT_CHANGED: return DecodeErrorKind::Reset;
    case AVERROR_PATCHWELCOME:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_ENCODER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND:
    case AVERROR_OPTION_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR_FILTER_NOT_FOUND:
    case AVERROR_BSF_NOT_FOUND:
    case AVERROR(ENOSYS): return DecodeErrorKind::Unsupported;
    case AVERROR_BUFFER_TOO_SMALL:
    case AVERROR(ENOMEM):
    case AVERROR(E2BIG): return DecodeErrorKind::Limit;
    case AVERROR(ESPIPE): return DecodeErrorKind::Seek;
    // Decoders report bad data with EINVAL as well as with INVALIDDATA.
    case AVERROR(EINVAL): return DecodeErrorKind::Malformed;
    default: break;
    }
    // Any other errno-based code comes from the system (reading the file).
    const int err = AVUNERROR(code);
    // Example: AVERROR(EIO) negates to 5 and sorts as Io. Codes built from FFmpeg's tags, such as
    // AVERROR_INVALIDDATA, negate to values outside this range and fall to Malformed, as does any
    // non-negative code.
    if (code < 0 && err > 0 && err < 4096) return DecodeErrorKind::Io;
    return DecodeErrorKind::Malformed;
}

std::string text_of(int code, DecodeErrorKind kind) {
    switch (code) {
    case AVERROR_EOF: return "fichier tronqué";
    case AVERROR_EXIT: return "fichier trop long à lire, sans doute abîmé";
    case AVERROR_INVALIDDATA:
    case AVERROR(EINVAL): return "données illisibles (fichier abîmé ou format inconnu)";
    case AVERROR(ENOMEM): return "mémoire insuffisante";
    case AVERROR_DECODER_NOT_FOUND: return "aucun décodeur pour ce format";
    case AVERROR_DEMUXER_NOT_FOUND: return "format inconnu";
    case AVERROR_BUG:
    case AVERROR_BUG2: return "erreur interne du décodeur";
    case AVERROR_UNKNOWN: return "erreur inconnue du décodeur";
    case AVERROR_EXTERNAL: return "erreur d'une bibliothèque du décodeur";
    default: break;
    }
    switch (kind) {
    // The errno is recovered from the code, so the system's error text is produced through
    // errno_text. AVERROR_EOF never reaches this point, because the first switch handles it.
    case DecodeErrorKind::Io: return errno_text(AVUNERROR(code), FileAccess::Read);
    case DecodeErrorKind::Seek: return "déplacement impossible dans le fichier";
    case DecodeErrorKind::Unsupported: return "fonction du format non prise en charge";
    case DecodeErrorKind::Limit: return "limite du décodeur atteinte";
    case DecodeErrorKind::Reset: return "le décodeur doit être relancé";
    case DecodeErrorKind::TooLong: return "fichier trop long à lire, sans doute abîmé";
    case DecodeErrorKind::Malformed: break;
    }
    // Reached for Malformed and for any code that neither switch named.
    return "données illisibles (fichier abîmé ou format inconnu)";
}

}  // namespace

DecodeError decode_error_from(int averror) {
    const DecodeErrorKind kind = kind_of(averror);
    return DecodeError{kind, text_of(averror, kind)};
}

}  // namespace platform
