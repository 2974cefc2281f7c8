#include "platform/media/decode_error.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace platform {

std::string DecodeError::text() const {
    switch (kind) {
    case DecodeErrorKind::Io: return detail;
    case DecodeErrorKind::Malformed: return "malformed stream: " + detail;
    case DecodeErrorKind::Seek: return "seek error: " + detail;
    case DecodeErrorKind::Unsupported: return "unsupported feature: " + detail;
    case DecodeErrorKind::Limit: return "limit reached: " + detail;
    case DecodeErrorKind::Reset: return "decoder needs to be reset";
    }
    return detail;
}

namespace {

std::string averror_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
    return buf;
}

DecodeErrorKind kind_of(int code) {
    switch (code) {
    case AVERROR_EOF: return DecodeErrorKind::Io;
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
    if (code < 0 && err > 0 && err < 4096) return DecodeErrorKind::Io;
    return DecodeErrorKind::Malformed;
}

}  // namespace

DecodeError decode_error_from(int averror) {
    return DecodeError{kind_of(averror), averror_text(averror)};
}

}  // namespace platform
