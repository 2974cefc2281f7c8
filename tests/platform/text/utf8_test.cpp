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

}  // namespace
