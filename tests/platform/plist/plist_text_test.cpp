/*
 * Tests the old text form of property lists through plist::parse and plist::parse_text. It covers
 * dictionaries, arrays, quoted and bare strings, hex data, both comment styles, \U escapes with
 * surrogate pairs, error texts that give a reason and a byte position, refusal of deep nesting,
 * and random damage. Hex data comes back as plist::Other.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/plist/plist.h"
#include "platform/plist/plist_corruption.h"

namespace plist = platform::plist;

// Bare words such as ABBA and x.y-z/1 become strings, and single quotes quote like double ones.
// The trailing comma in Playlists adds no item, which leaves three.
TEST(PlistText, ReadsDictionariesArraysStringsAndData) {
    auto v = plist::parse(std::string(R"(// library
{
    Tracks = { 12 = { Name = "Caf\U00e9 \"live\"\n"; Artist = ABBA; }; };
    /* a comment
       over two lines */
    Playlists = ( { Name = 'Soir'; }, x.y-z/1, <0fA1 b2> , );
    Empty = {};
})"));
    ASSERT_TRUE(v) << v.error();
    const plist::Dict* root = v->dict();
    ASSERT_NE(root, nullptr);
    // Entries keep their source order, so Tracks comes first.
    ASSERT_EQ(root->entries.size(), 3u);
    EXPECT_EQ(root->entries[0].key, "Tracks");
    const plist::Dict* track = root->find("Tracks")->dict()->find("12")->dict();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(*track->find("Name")->string(), "Café \"live\"\n");
    EXPECT_EQ(*track->find("Artist")->string(), "ABBA");
    const auto& items = root->find("Playlists")->array()->items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(*items[0].dict()->find("Name")->string(), "Soir");
    EXPECT_EQ(*items[1].string(), "x.y-z/1");
    // The data <0fA1 b2> mixes letter cases and contains a space, and is still read as data.
    EXPECT_TRUE(std::holds_alternative<plist::Other>(items[2].data));
}

TEST(PlistText, BareWordIsAString) {
    auto v = plist::parse(std::string("hello"));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v->string(), "hello");
}

// \Ud83c\Udfa7 joins into the one character U+1F3A7. An unpaired half becomes U+FFFD, and a normal
// escape that follows a lone high surrogate, such as \U0041, still gives its own character.
TEST(PlistText, UnicodeEscapesJoinSurrogatePairs) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"("\U00e9")", "é"},
        {R"("\Ud83c\Udfa7 set")", "\U0001F3A7 set"},  // a pair is one character
        {R"("\Ud83c x")", "\uFFFD x"},                 // a lone high surrogate
        {R"("\Udfa7")", "\uFFFD"},                     // a lone low surrogate
        {R"("\Ud83c\U0041")", "\uFFFDA"},             // high surrogate then no low one
    };
    for (const auto& c : cases) {
        auto v = plist::parse_text(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(*v->string(), c.expected) << c.text;
    }
}

TEST(PlistText, MalformedTextGivesTheReason) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"{ a = b; ", "dictionnaire non terminé"},
        {"{ a = b }", "« ; » attendu"},
        {"{ a b; }", "« = » attendu"},
        {"( a b )", "« , » ou « ) » attendu"},
        {"\"open", "texte entre guillemets non terminé"},
        {"{ a = <0g>; }", "chiffre hexadécimal attendu"},
        {"{ a = <0f1>; }", "nombre impair"},
        {"/* never closed", "commentaire non terminé"},
        {"a b", "contenu après la valeur"},
        {"{ (x) = y; }", "clé de dictionnaire non textuelle"},
        {"   ", "fin du texte inattendue"},
        {"\x89PNG\r\n\x1A\n", "valeur attendue"},
    };
    for (const auto& c : cases) {
        auto v = plist::parse(std::string(c.text));
        ASSERT_FALSE(v) << c.text;
        EXPECT_NE(v.error().find(c.expected), std::string::npos) << c.text << " -> " << v.error();
        // Every error names a byte position through the "(octet " marker as well as its reason.
        EXPECT_NE(v.error().find("(octet "), std::string::npos) << v.error();
    }
}

// 100000 unclosed parentheses must end in the depth message and not in another failure.
TEST(PlistText, DeepNestingIsRefused) {
    std::string text(100000, '(');
    auto v = plist::parse(std::move(text));
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().find("imbrication trop profonde"), std::string::npos) << v.error();
}

TEST(PlistText, RandomCorruptionNeverCrashes) {
    const std::string ok = R"({ Tracks = { 1 = { Name = "a\"b\U00e9\101"; L = (x, <0a0b>, 'q'); }; }; /* c */ // d
    })";
    // The undamaged text must parse, so any failure afterwards comes from the edits.
    ASSERT_TRUE(plist::parse(std::string(ok)));
    std::mt19937 rng(5);
    const char pieces[] = "{}()<>;=,\"'\\/*Ux0a \n";
    // Each call makes three edits in place: it either swaps one byte for a syntax character or
    // erases one byte.
    test_plist::expect_both_outcomes_after_damage(ok, [&](std::string& bytes) {
        for (int e = 0; e < 3; ++e) {
            std::size_t at = rng() % bytes.size();
            if (rng() % 2) {
                bytes[at] = pieces[rng() % (sizeof pieces - 1)];
            } else {
                bytes.erase(at, 1);
            }
        }
    });
}
