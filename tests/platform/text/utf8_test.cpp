#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf8.h"

namespace {

// The UTF-8 check decides whether a whole settings or memory file is read at all, and the lossy
// form is what a path becomes in the memory file: one U+FFFD per maximal ill-formed part.
TEST(Utf8, Utf8CheckAndLossyForm) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    const Case cases[] = {
        {"ASCII", "fondu=3", true, "fondu=3"},
        {"accents", "Musique/Été", true, "Musique/Été"},
        {"NUL byte", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"noncharacter U+FFFE", "\xEF\xBF\xBE", true, "\xEF\xBF\xBE"},
        {"last code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"Latin-1 byte", "caf\xe9.mp3", false, "caf" + R + ".mp3"},
        {"lone trail byte", "a\x80z", false, "a" + R + "z"},
        {"truncated sequence, one mark", "x\xF0\x9F\x98y", false, "x" + R + "y"},
        {"overlong NUL", "\xC0\x80", false, R + R},
        {"surrogate", "\xED\xA0\x80", false, R + R + R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
        {"truncated at the end", "ok\xE2\x82", false, "ok" + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::is_utf8(c.bytes), c.valid);
        EXPECT_EQ(platform::utf8_lossy(c.bytes), c.lossy);
        EXPECT_TRUE(platform::is_utf8(platform::utf8_lossy(c.bytes)));
    }
}

// Tag text: UTF-8 stays as it is; other bytes are Windows-1252, as the taggers of that system
// write them, so its punctuation (0x80-0x9F) reads as punctuation, not as invisible controls. A
// control of that range in UTF-8 text is such a byte read as Latin-1 (by the demuxer, for ID3v1
// and Latin-1 ID3v2 frames) and reads the same. The five bytes that Windows-1252 leaves undefined
// give U+FFFD: the result is always valid UTF-8 without controls of that range.
TEST(Utf8, TagTextIsUtf8OrWindows1252) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", "Don't stop", "Don't stop"},
        {"UTF-8 kept", "Été \xE2\x80\x99 \xE2\x82\xAC", "Été ’ €"},
        {"Latin-1 letters", "Caf\xe9 \xc0 la plage", "Café À la plage"},
        {"right single quote", "Don\x92t", "Don’t"},
        {"double quotes, ellipsis", "\x93Oui\x94\x85", "“Oui”…"},
        {"euro, dashes", "5 \x80 \x96 \x97", "5 € – —"},
        {"the rest of 0x80-0x9F",
         "\x82\x83\x84\x86\x87\x88\x89\x8a\x8b\x8c\x8e\x91\x95\x98\x99\x9a\x9b\x9c\x9e\x9f",
         "‚ƒ„†‡ˆ‰Š‹ŒŽ‘•˜™š›œžŸ"},
        {"bytes undefined in Windows-1252", "a\x81" "b\x8d" "c\x8f" "d\x90" "e\x9d" "f",
         "a" + R + "b" + R + "c" + R + "d" + R + "e" + R + "f"},
        {"a mix is read as Windows-1252 whole", "\xc3\xa9t\xe9 \x92", "Ã©té ’"},
        {"a Windows-1252 byte read as Latin-1", "Don\xC2\x92t \xC2\x80", "Don’t €"},
        {"an undefined byte read as Latin-1", "x\xC2\x81y", "x" + R + "y"},
        {"other controls stay", "a\tb", "a\tb"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = platform::utf8_or_windows1252(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(platform::is_utf8(text));
    }
}

}  // namespace
