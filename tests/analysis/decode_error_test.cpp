// FFmpeg's error codes sorted into the kinds the loader reacts to, with their French texts.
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
        {AVERROR_EOF, DecodeErrorKind::Io, "fichier tronqué"},
        {AVERROR(EIO), DecodeErrorKind::Io, "Input/output error"},
        {AVERROR(EACCES), DecodeErrorKind::Io, "Permission denied"},
        {AVERROR_INVALIDDATA, DecodeErrorKind::Malformed, "données illisibles (fichier abîmé ou format inconnu)"},
        {AVERROR(EINVAL), DecodeErrorKind::Malformed, "données illisibles (fichier abîmé ou format inconnu)"},
        {AVERROR_BUG, DecodeErrorKind::Malformed, "données illisibles (Internal bug, should not have happened)"},
        {AVERROR(ESPIPE), DecodeErrorKind::Seek, "déplacement impossible dans le fichier (Illegal seek)"},
        {AVERROR_PATCHWELCOME, DecodeErrorKind::Unsupported, "fonction du format non prise en charge"},
        {AVERROR_DECODER_NOT_FOUND, DecodeErrorKind::Unsupported, "aucun décodeur pour ce format"},
        {AVERROR(ENOMEM), DecodeErrorKind::Limit, "mémoire insuffisante"},
        {AVERROR(E2BIG), DecodeErrorKind::Limit, "limite du décodeur atteinte (Argument list too long)"},
        {AVERROR_INPUT_CHANGED, DecodeErrorKind::Reset, "le décodeur doit être relancé"},
        {AVERROR_OUTPUT_CHANGED, DecodeErrorKind::Reset, "le décodeur doit être relancé"},
        {AVERROR_EXIT, DecodeErrorKind::TooLong, "fichier trop long à lire, sans doute abîmé"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = platform::decode_error_from(c.code);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text(), c.text);
    }
}

}  // namespace
