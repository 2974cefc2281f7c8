/*
 * Checks path_from_location and percent_decode against tables of URLs or strings and their
 * expected results.
 */
#include <gtest/gtest.h>

#include "library/location.h"

using library::path_from_location;
using library::percent_decode;

TEST(Location, FileUrlsBecomePaths) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file://localhost/Users/ana/Musique/Caf%C3%A9.mp3", "/Users/ana/Musique/Café.mp3"},
        {"file:///Users/ana/Musique/Caf%C3%A9.mp3", "/Users/ana/Musique/Café.mp3"},
        {"file:///home/ana/Mes%20Morceaux/01%20Intro.flac", "/home/ana/Mes Morceaux/01 Intro.flac"},
        {"file:///music/AC+DC/Back+In+Black.mp3", "/music/AC+DC/Back+In+Black.mp3"},  // + stays a plus
        {"file:///music/Track%20%2301.mp3", "/music/Track #01.mp3"},
        {"file:///music/100%25%20Pure.mp3", "/music/100% Pure.mp3"},
        {"file:///music/50%.mp3", "/music/50%.mp3"},            // "%" without two digits stays
        {"file:///music/a%2.mp3", "/music/a%2.mp3"},
        {"file:///music/a%zz.mp3", "/music/a%zz.mp3"},
        {"file:///music/end%4", "/music/end%4"},
        {"file:///music/end%", "/music/end%"},
        {"file:///music/caf%c3%a9", "/music/café"},              // lower-case hex digits
        {"file:///music/caf%C3%A9", "/music/café"},              // upper-case hex digits
        {"file:///music/e%CC%81", "/music/e\u0301"},              // no normalisation
        {"file:///music/bad%FF.mp3", "/music/bad\uFFFD.mp3"},     // invalid UTF-8 after decoding
        {"file:///music/cut%C3.mp3", "/music/cut\uFFFD.mp3"},
        {"file:///music/%E2%82.mp3", "/music/\uFFFD.mp3"},
        {"file:///music/raw\xC3.mp3", "/music/raw\uFFFD.mp3"},
        {"file://server/share/a.mp3", "server/share/a.mp3"},      // another host: relative path
        {"file://localhostx/a.mp3", "x/a.mp3"},                   // exactly "localhost" is dropped
        {"file://LOCALHOST/a.mp3", "LOCALHOST/a.mp3"},
        {"file://", ""},
        {"file:/music/a.mp3", std::nullopt},
        {"FILE:///music/a.mp3", std::nullopt},
        {"http://example.com/stream.mp3", std::nullopt},
        {"", std::nullopt},
        {"file:", std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = path_from_location(c.url);
        ASSERT_EQ(p.has_value(), c.path.has_value()) << c.url;
        if (p) {
            EXPECT_EQ(p->string(), *c.path) << c.url;
        }
    }
}

TEST(Location, PercentDecodeKeepsEveryOtherByte) {
    EXPECT_EQ(percent_decode("a+b%2Bc%2bd"), "a+b+c+d");
    // %00 decodes to a NUL byte inside the string, hence the explicit length of 2.
    EXPECT_EQ(percent_decode("%00x"), std::string("\0x", 2));
    // The first "%" is followed by "%4", not two hex digits, so it stays; "%41" then decodes to
    // "A".
    EXPECT_EQ(percent_decode("%%41"), "%A");
}
