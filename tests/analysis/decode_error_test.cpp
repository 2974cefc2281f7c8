// FFmpeg's error codes sorted into the kinds the loader reacts to, with their French texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/media/decode_error.h"

namespace {

using platform::DecodeErrorKind;

// Each case pairs an FFmpeg code with the kind and French text that platform::decode_error_from
// must give. Distinct codes may share a text: AVERROR_INVALIDDATA, EINVAL and
// AVERROR_STREAM_NOT_FOUND all read as unreadable data. So a text names the reaction, not the
// code.
TEST(DecodeError, KindsAndTexts) {
    struct Case { int code; DecodeErrorKind kind; std::string text; };
    const Case cases[] = {
        {AVERROR_EOF, DecodeErrorKind::Io, "fichier tronqué"},
        {AVERROR(EIO), DecodeErrorKind::Io, "erreur du disque"},
        {AVERROR(EACCES), DecodeErrorKind::Io, "accès refusé"},
        {AVERROR(EISDIR), DecodeErrorKind::Io, "c'est un dossier"},
        {AVERROR(ENXIO), DecodeErrorKind::Io, "périphérique absent"},
        {AVERROR(EPROTO), DecodeErrorKind::Io, "lecture impossible"},
        {AVERROR_INVALIDDATA, DecodeErrorKind::Malformed, "données illisibles (fichier abîmé ou format inconnu)"},
        {AVERROR(EINVAL), DecodeErrorKind::Malformed, "données illisibles (fichier abîmé ou format inconnu)"},
        {AVERROR_BUG, DecodeErrorKind::Malformed, "erreur interne du décodeur"},
        {AVERROR_BUG2, DecodeErrorKind::Malformed, "erreur interne du décodeur"},
        {AVERROR_UNKNOWN, DecodeErrorKind::Malformed, "erreur inconnue du décodeur"},
        {AVERROR_EXTERNAL, DecodeErrorKind::Malformed, "erreur d'une bibliothèque du décodeur"},
        {AVERROR_STREAM_NOT_FOUND, DecodeErrorKind::Malformed, "données illisibles (fichier abîmé ou format inconnu)"},
        {AVERROR(ESPIPE), DecodeErrorKind::Seek, "déplacement impossible dans le fichier"},
        {AVERROR_PATCHWELCOME, DecodeErrorKind::Unsupported, "fonction du format non prise en charge"},
        {AVERROR(ENOSYS), DecodeErrorKind::Unsupported, "fonction du format non prise en charge"},
        {AVERROR_PROTOCOL_NOT_FOUND, DecodeErrorKind::Unsupported, "fonction du format non prise en charge"},
        {AVERROR_DECODER_NOT_FOUND, DecodeErrorKind::Unsupported, "aucun décodeur pour ce format"},
        {AVERROR_DEMUXER_NOT_FOUND, DecodeErrorKind::Unsupported, "format inconnu"},
        {AVERROR(ENOMEM), DecodeErrorKind::Limit, "mémoire insuffisante"},
        {AVERROR(E2BIG), DecodeErrorKind::Limit, "limite du décodeur atteinte"},
        {AVERROR_BUFFER_TOO_SMALL, DecodeErrorKind::Limit, "limite du décodeur atteinte"},
        {AVERROR_INPUT_CHANGED, DecodeErrorKind::Reset, "le décodeur doit être relancé"},
        {AVERROR_OUTPUT_CHANGED, DecodeErrorKind::Reset, "le décodeur doit être relancé"},
        {AVERROR_EXIT, DecodeErrorKind::TooLong, "fichier trop long à lire, sans doute abîmé"},
    };
    // Kind and text are checked separately, so a code sorted into the right kind with the wrong
    // words still fails. SCOPED_TRACE labels a failure with the expected text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = platform::decode_error_from(c.code);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text(), c.text);
    }
}

// No error the system or FFmpeg can give reaches the user in their English words.
TEST(DecodeError, NoEnglishTextOfTheSystemOrTheDecoder) {
    // Every errno value from 1 to 133 wrapped by AVERROR, then FFmpeg's tagged codes and one
    // arbitrary negative code beside them. Any code that comes out in English among these fails.
    std::vector<int> codes;
    for (int e = 1; e < 134; ++e) codes.push_back(AVERROR(e));
    for (const int tag : {AVERROR_BSF_NOT_FOUND, AVERROR_BUG, AVERROR_BUFFER_TOO_SMALL, AVERROR_DECODER_NOT_FOUND,
                          AVERROR_DEMUXER_NOT_FOUND, AVERROR_ENCODER_NOT_FOUND, AVERROR_EOF, AVERROR_EXIT,
                          AVERROR_EXTERNAL, AVERROR_FILTER_NOT_FOUND, AVERROR_INVALIDDATA, AVERROR_MUXER_NOT_FOUND,
                          AVERROR_OPTION_NOT_FOUND, AVERROR_PATCHWELCOME, AVERROR_PROTOCOL_NOT_FOUND,
                          AVERROR_STREAM_NOT_FOUND, AVERROR_BUG2, AVERROR_UNKNOWN, AVERROR_EXPERIMENTAL,
                          AVERROR_INPUT_CHANGED, AVERROR_OUTPUT_CHANGED, AVERROR_HTTP_BAD_REQUEST,
                          AVERROR_HTTP_NOT_FOUND, AVERROR_HTTP_SERVER_ERROR, -123456789})
        codes.push_back(tag);
    for (const int code : codes) {
        // Sized by AV_ERROR_MAX_STRING_SIZE, the buffer length FFmpeg defines for av_strerror's
        // descriptions.
        char english[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, english, sizeof english);
        // The French text must be non-empty and must not contain FFmpeg's own English description
        // of the same code.
        const std::string text = platform::decode_error_from(code).text();
        SCOPED_TRACE(english);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(english), std::string::npos) << text;
        // The only parenthesis a text may hold is the one opening "(fichier abîmé ou format
        // inconnu)". With that phrase absent, both finds give npos, so the text must contain no
        // '(' at all. With it present, the first '(' must be where the phrase starts.
        EXPECT_EQ(text.find('('), text.find("(fichier abîmé ou format inconnu)")) << text;
    }
}

}  // namespace
