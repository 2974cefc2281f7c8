/*
 * Tests the XML form through plist::parse. It covers every element type, and dictionary order,
 * where a repeated key keeps its first place but takes the later value. It also checks integers
 * exact to 128 bits with a too_large flag, error texts with reasons and byte offsets, the depth
 * limit, UTF-16 with a byte order mark, and random damage. Real, date and data values come back as
 * plist::Other.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/plist/plist.h"
#include "platform/plist/plist_corruption.h"

namespace plist = platform::plist;

namespace {

// Puts the body directly inside plist with no root dict, so the body is the single value.
std::string doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::expected<plist::Value, std::string> parse(const std::string& body) { return plist::parse(doc(body)); }

}  // namespace

// Entities are decoded, CDATA joins the text around it, whitespace-only text is kept, and find
// gives nullptr for an absent key.
TEST(PlistXml, ReadsEveryTypeAndKeepsDictionaryOrder) {
    auto v = parse(R"(<dict>
        <key>zeta</key><string>Caf&#xE9; &amp; th&lt;&gt;</string>
        <key>alpha</key><integer>-12</integer>
        <key>mid</key><true/>
        <key>no</key><false/>
        <key>arr</key><array><integer>1</integer><string>x</string><dict/></array>
        <key>r</key><real>1.5</real>
        <key>d</key><date>2020-01-01T00:00:00Z</date>
        <key>bin</key><data>AAEC</data>
        <key>blank</key><string>  </string>
        <key>cdata</key><string>a<![CDATA[<b>]]>c</string>
        <key>empty</key><string/>
    </dict>)");
    ASSERT_TRUE(v) << v.error();
    const plist::Dict* d = v->dict();
    ASSERT_NE(d, nullptr);
    std::vector<std::string> keys;
    for (const auto& e : d->entries) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid", "no", "arr", "r", "d", "bin", "blank",
                                              "cdata", "empty"}));
    EXPECT_EQ(*d->find("zeta")->string(), "Café & th<>");
    EXPECT_EQ(d->find("alpha")->integer()->as_i64(), -12);
    EXPECT_TRUE(*d->find("mid")->boolean());
    EXPECT_FALSE(*d->find("no")->boolean());
    ASSERT_NE(d->find("arr")->array(), nullptr);
    EXPECT_EQ(d->find("arr")->array()->items.size(), 3u);
    EXPECT_NE(d->find("arr")->array()->items[2].dict(), nullptr);
    EXPECT_TRUE(std::holds_alternative<plist::Other>(d->find("r")->data));
    EXPECT_TRUE(std::holds_alternative<plist::Other>(d->find("d")->data));
    EXPECT_TRUE(std::holds_alternative<plist::Other>(d->find("bin")->data));
    EXPECT_EQ(*d->find("blank")->string(), "  ");
    EXPECT_EQ(*d->find("cdata")->string(), "a<b>c");
    EXPECT_EQ(*d->find("empty")->string(), "");
    EXPECT_EQ(d->find("missing"), nullptr);
}

// "a" appears twice. It keeps index 0 but holds 3, the later value, so there are two entries, not
// three.
TEST(PlistXml, RepeatedKeyKeepsFirstPlaceAndLaterValue) {
    auto v = parse("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
                   "<key>a</key><integer>3</integer></dict>");
    ASSERT_TRUE(v) << v.error();
    const auto& e = v->dict()->entries;
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].key, "a");
    EXPECT_EQ(e[0].value.integer()->as_i64(), 3);
    EXPECT_EQ(e[1].key, "b");
}

// After 100 distinct keys, "5" and "70" repeat. The count stays 100, and positions 5 and 70 take
// 500 and 700.
TEST(PlistXml, RepeatedKeyInLargeDictionary) {
    std::string body = "<dict>";
    for (int i = 0; i < 100; ++i) body += "<key>" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    body += "<key>5</key><integer>500</integer><key>70</key><integer>700</integer></dict>";
    auto v = parse(body);
    ASSERT_TRUE(v) << v.error();
    const auto& e = v->dict()->entries;
    ASSERT_EQ(e.size(), 100u);
    EXPECT_EQ(e[5].value.integer()->as_i64(), 500);
    EXPECT_EQ(e[70].value.integer()->as_i64(), 700);
    EXPECT_EQ(e[99].key, "99");
}

// i64 is empty when the value does not fit in int64_t; too_large is set when it does not fit in
// 128 bits either.
struct IntegerCase {
    const char* text;
    std::optional<std::int64_t> i64;
    bool too_large;
};

// For example, 2^64 does not fit as_i64, so as_i64 is empty, but it stays exact in the 128-bit
// magnitude instead of wrapping to 0. Only 2^128 sets too_large.
TEST(PlistXml, IntegersAreExactUpTo128Bits) {
    const IntegerCase cases[] = {
        {"0", 0, false},
        {" 42\n", 42, false},
        {"+7", 7, false},
        {"-0", 0, false},
        {"0x1F", 31, false},
        {"9223372036854775807", INT64_MAX, false},
        {"9223372036854775808", std::nullopt, false},
        {"-9223372036854775808", INT64_MIN, false},
        {"-9223372036854775809", std::nullopt, false},
        {"18446744073709551616", std::nullopt, false},  // 2^64: would wrap to 0 in 64 bits
        {"18446744073709551617", std::nullopt, false},  // 2^64 + 1: would wrap to 1
        {"340282366920938463463374607431768211455", std::nullopt, false},  // 2^128 - 1
        {"340282366920938463463374607431768211456", std::nullopt, true},   // 2^128
    };
    for (const auto& c : cases) {
        auto v = parse(std::string("<integer>") + c.text + "</integer>");
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        const plist::Integer* i = v->integer();
        ASSERT_NE(i, nullptr) << c.text;
        EXPECT_EQ(i->as_i64(), c.i64) << c.text;
        EXPECT_EQ(i->too_large, c.too_large) << c.text;
    }
    auto max128 = parse("<integer>340282366920938463463374607431768211455</integer>");
    // 2^128 - 1 has all 128 bits set in magnitude.
    EXPECT_EQ(max128->integer()->magnitude, ~static_cast<unsigned __int128>(0));
}

// Every error text must contain its reason, or at least "octet" for cut documents, where the
// offset matters most.
TEST(PlistXml, MalformedDocumentsGiveReasonAndOffset) {
    struct Case {
        std::string text;
        std::string expected_part;
    };
    const Case cases[] = {
        {doc("<dict><key>Tracks</key><dict><key>1</key>"), "octet"},
        {"<?xml version=\"1.0\"?><plist><dict><key>a</key><string>x</stri", "octet"},
        {doc("<integer>douze</integer>"), "entier illisible"},
        {doc("<integer></integer>"), "entier illisible"},
        {doc("<dict><key>a</key></dict>"), "clé sans valeur"},
        {doc("<dict><string>a</string><string>b</string></dict>"), "<key> attendu"},
        {doc("<widget/>"), "élément inconnu <widget>"},
        {doc(""), "<plist> vide"},
        {doc("<string>a</string><string>b</string>"), "plusieurs valeurs"},
        {"<html><body>pas une liste</body></html>", "<html> n'est pas une liste de propriétés"},
    };
    for (const auto& c : cases) {
        auto v = plist::parse(std::string(c.text));
        ASSERT_FALSE(v) << c.text;
        EXPECT_NE(v.error().find(c.expected_part), std::string::npos) << c.text << " -> " << v.error();
    }
}

TEST(PlistXml, TruncatedDocumentNamesParserReason) {
    // Cutting the document at byte 150 leaves pugixml itself to fail, not the property-list
    // checks.
    auto v = plist::parse(doc("<dict><key>a</key><string>x</string>").substr(0, 150));
    ASSERT_FALSE(v);
    // pugixml's own description, unchanged, then where it stopped.
    EXPECT_NE(v.error().find("Error"), std::string::npos) << v.error();
    EXPECT_NE(v.error().find("(octet "), std::string::npos) << v.error();
}

// 100000 nested arrays must be refused with the depth message, while 100 levels still read.
TEST(PlistXml, DeepNestingIsRefusedWithoutCrash) {
    const int depth = 100000;
    std::string body;
    for (int i = 0; i < depth; ++i) body += "<array>";
    for (int i = 0; i < depth; ++i) body += "</array>";
    auto v = parse(body);
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().find("imbrication trop profonde"), std::string::npos) << v.error();

    std::string ok;
    for (int i = 0; i < 100; ++i) ok += "<array>";
    for (int i = 0; i < 100; ++i) ok += "</array>";
    EXPECT_TRUE(parse(ok));
}

// Converts the UTF-8 text to little-endian UTF-16 by hand, after the byte order mark FF FE. Each
// code point becomes its low byte then its high byte, which is enough because every character here
// fits in one 16-bit unit.
TEST(PlistXml, ReadsUtf16WithByteOrderMark) {
    std::string utf8 = doc("<dict><key>Name</key><string>Éric</string></dict>");
    // Replace the declared encoding so the document does not lie about itself.
    utf8.replace(utf8.find("UTF-8"), 5, "UTF-16");
    std::string utf16 = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else {  // two-byte sequences only in this document
            // Example: É is C3 89, giving (0x03 << 6) | 0x09 = 0xC9, written as the bytes C9 00.
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        }
        utf16 += static_cast<char>(cp & 0xFF);
        utf16 += static_cast<char>(cp >> 8);
    }
    auto v = plist::parse(std::move(utf16));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v->dict()->find("Name")->string(), "Éric");
}

TEST(PlistXml, RandomCorruptionNeverCrashes) {
    const std::string ok = doc(R"(<dict><key>Tracks</key><dict><key>1</key><dict>
        <key>Track ID</key><integer>1</integer><key>Name</key><string>Caf&#233; &amp; co</string>
        <key>Location</key><string>file:///a%20b.mp3</string><key>Podcast</key><false/></dict></dict>
        <key>Playlists</key><array><dict><key>Name</key><string>P</string><key>Playlist Items</key>
        <array><dict><key>Track ID</key><integer>1</integer></dict></array></dict></array></dict>)");
    ASSERT_TRUE(plist::parse(std::string(ok)));
    // Fixed seed, so the damage repeats. Each call makes 1 to 5 edits of replacing, erasing 1 to 8
    // bytes, or inserting one.
    std::mt19937 rng(99);
    const char pieces[] = "<>/&;#x\"'!?[]- \n\0\xC3\xFF" "abcdikrstgy0123456789";
    test_plist::expect_both_outcomes_after_damage(ok, [&](std::string& bytes) {
        int edits = 1 + static_cast<int>(rng() % 5);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = rng() % bytes.size();
            switch (rng() % 3) {
            case 0: bytes[at] = pieces[rng() % (sizeof pieces - 1)]; break;
            case 1: bytes.erase(at, 1 + rng() % 8); break;
            default: bytes.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
            }
            // An erase can empty the string, and the next rng() % bytes.size() would then divide
            // by zero, so one byte is put back.
            if (bytes.empty()) bytes = "<";
        }
    });
}
