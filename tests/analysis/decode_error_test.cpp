// FFmpeg's error codes sorted into the kinds the loader reacts to, with their texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/media/decode_error.h"

namespace {

using platform::DecodeErrorKind;

TEST(DecodeError, KindsAndTexts) {
    struct Case { int code; DecodeErrorKind kind; std::string text; };
    const Case cases[] = {
        {AVERROR_EOF, DecodeErrorKind::Io, "End of file"},
        {AVERROR(EIO), DecodeErrorKind::Io, "Input/output error"},
        {AVERROR(EACCES), DecodeErrorKind::Io, "Permission denied"},
        {AVERROR_INVALIDDATA, DecodeErrorKind::Malformed, "malformed stream: Invalid data found when processing input"},
        {AVERROR(ESPIPE), DecodeErrorKind::Seek, "seek error: Illegal seek"},
        {AVERROR_PATCHWELCOME, DecodeErrorKind::Unsupported,
         "unsupported feature: Not yet implemented in FFmpeg, patches welcome"},
        {AVERROR_DECODER_NOT_FOUND, DecodeErrorKind::Unsupported, "unsupported feature: Decoder not found"},
        {AVERROR(ENOMEM), DecodeErrorKind::Limit, "limit reached: Cannot allocate memory"},
        {AVERROR_INPUT_CHANGED, DecodeErrorKind::Reset, "decoder needs to be reset"},
        {AVERROR_OUTPUT_CHANGED, DecodeErrorKind::Reset, "decoder needs to be reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = platform::decode_error_from(c.code);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text(), c.text);
    }
}

}  // namespace
