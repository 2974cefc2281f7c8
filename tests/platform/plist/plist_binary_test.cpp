/*
 * Builds binary property lists with test_bplist::Writer and feeds them to plist::parse. It checks
 * values of each type, integer widths and signs, long counts and UTF-16 decoding. Hand-made damage
 * to the trailer, references and markers, along with cycles, deep nesting and heavy sharing, must
 * give an error, mostly with a specific text. The last test overwrites random bytes thousands of
 * times through expect_both_outcomes_after_damage, so parse has to return either a value or an
 * error for any input.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/plist/bplist_writer.h"
#include "platform/plist/plist.h"
#include "platform/plist/plist_corruption.h"

namespace plist = platform::plist;
using test_bplist::Writer;

TEST(PlistBinary, ReadsDictionaryInOrderWithEveryType) {
    Writer w;
    auto k_name = w.ascii("Name");
    // The emoji is a surrogate pair in UTF-16 and must come back as one four-byte UTF-8 character.
    auto v_name = w.utf16(u"Caf\u00E9 \U0001F3B5");
    auto k_id = w.ascii("Track ID");
    auto v_id = w.integer(1234);
    auto k_flag = w.ascii("Podcast");
    auto v_flag = w.boolean(true);
    auto k_list = w.ascii("Items");
    auto v_list = w.array({v_id, v_id, w.real(1.0)});
    // The dictionary's pair order is the order the test expects the entries to come back in.
    auto top = w.dict({{k_name, v_name}, {k_id, v_id}, {k_flag, v_flag}, {k_list, v_list}});
    auto v = plist::parse(w.build(top));
    ASSERT_TRUE(v) << v.error();
    const plist::Dict* d = v->dict();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->entries.size(), 4u);
    EXPECT_EQ(d->entries[0].key, "Name");
    EXPECT_EQ(*d->entries[0].value.string(), "Café 🎵");
    EXPECT_EQ(d->entries[1].value.integer()->as_i64(), 1234);
    EXPECT_TRUE(*d->entries[2].value.boolean());
    ASSERT_EQ(d->entries[3].value.array()->items.size(), 3u);
    // v_id is referenced three times (once as a dictionary value and twice in the array), so the
    // same object is decoded at each place it is referenced.
    EXPECT_EQ(d->entries[3].value.array()->items[1].integer()->as_i64(), 1234);  // shared object read twice
}

TEST(PlistBinary, IntegerWidthsAndSigns) {
    struct Case {
        std::string bytes;
        std::optional<std::int64_t> i64;
    };
    // Widths 1, 2 and 4 are read as unsigned, while 8 and 16 are read as signed. A 16-byte value
    // outside the int64 range gives no i64 rather than a truncated one.
    const Case cases[] = {
        {"\xFF", 255},                                                             // 1 byte: unsigned
        {"\xFF\xFF", 65535},                                                       // 2 bytes: unsigned
        {"\xFF\xFF\xFF\xFF", 4294967295},                                          // 4 bytes: unsigned
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", -1},                                  // 8 bytes: signed
        {std::string("\x80\0\0\0\0\0\0\0", 8), INT64_MIN},
        {std::string(16, '\xFF'), -1},                                            // 16 bytes: signed
        {std::string("\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0", 16), std::nullopt},    // 2^64, not 0
        {std::string("\0\0\0\0\0\0\0\0\x80\0\0\0\0\0\0\0", 16), std::nullopt},    // 2^63
        {std::string("\0\0\0\0\0\0\0\0\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16), INT64_MAX},
    };
    for (const auto& c : cases) {
        Writer w;
        auto top = w.integer_bytes(c.bytes);
        auto v = plist::parse(w.build(top));
        ASSERT_TRUE(v) << v.error();
        ASSERT_NE(v->integer(), nullptr);
        EXPECT_EQ(v->integer()->as_i64(), c.i64) << c.bytes.size() << " bytes";
    }
}

TEST(PlistBinary, LongCountsAndSurrogates) {
    Writer w;
    std::string long_text(300, 'x');
    // 300 characters are more than 14, so the count takes the extended form with a trailing
    // integer.
    auto s = w.ascii(long_text);
    auto lone = w.utf16(std::u16string(1, u'\xD800') + u"a");
    auto top = w.array({s, lone});
    auto v = plist::parse(w.build(top));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v->array()->items[0].string(), long_text);
    // The lone high surrogate becomes U+FFFD (EF BF BD in UTF-8), and the following "a" is kept.
    EXPECT_EQ(*v->array()->items[1].string(), "\xEF\xBF\xBD" "a");
}

TEST(PlistBinary, BrokenFilesGiveAnErrorNeverACrash) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    std::vector<Case> cases;
    {
        Writer w;
        // ascii("a") is evaluated first, so the string is object 0 and the array is object 1. This
        // gives 8 header bytes, two objects of 2 bytes each, and a 2-entry offset table at byte 12
        // with 1-byte offsets.
        auto top = w.array({w.ascii("a")});
        std::string ok = w.build(top);
        // Dropping 5 bytes cuts the trailer. An empty expected piece is found in any error text,
        // so this case only checks that parsing fails.
        cases.push_back({"truncated", ok.substr(0, ok.size() - 5), ""});
        cases.push_back({"header only", "bplist00", "tronqué"});
        std::string bad_ref_size = ok;
        // In the 32-byte trailer, the byte 25 from the end is the reference size.
        bad_ref_size[bad_ref_size.size() - 25] = 0;  // reference size 0
        cases.push_back({"ref size 0", bad_ref_size, "en-queue invalide"});
        std::string bad_top = ok;
        // The byte 9 from the end is the last byte of the top-object index; 7 names an object
        // beyond the 2 present.
        bad_top[bad_top.size() - 9] = 7;  // top object past the table
        cases.push_back({"top out of range", bad_top, "table des objets invalide"});
        std::string bad_table = ok;
        // The last byte is the low byte of the table position; 0x7F puts the table beyond the end
        // of the data.
        bad_table[bad_table.size() - 1] = '\x7F';
        cases.push_back({"table past end", bad_table, "table des objets invalide"});
        std::string bad_offset = ok;
        // The byte just before the trailer is the last offset-table entry, object 1's offset. 0x70
        // (112) lies past the table at 12.
        bad_offset[bad_offset.size() - 32 - 1] = '\x70';  // offset of object 1 past the table
        cases.push_back({"object offset past table", bad_offset, "position d'objet"});
        std::string bad_version = ok;
        // Byte 7 is the second digit of the version in the header.
        bad_version[7] = '1';
        cases.push_back({"unknown version", bad_version, "version"});
    }
    {
        Writer w;
        auto top = w.add("\xA1\x05");  // array whose one reference names object 5 of 1
        cases.push_back({"reference out of table", w.build(top), "référence hors de la table"});
    }
    {
        Writer w;
        auto top = w.add(std::string("\xAF\x13") + Writer::be(1ull << 60, 8));  // huge count
        // A count of 2^60 entries cannot fit in the data; only failure is checked.
        cases.push_back({"huge count", w.build(top), ""});
    }
    {
        Writer w;
        auto top = w.add("\x5A" "abc");  // 10 characters announced, 3 present
        cases.push_back({"string past table", w.build(top), "texte tronqué"});
    }
    {
        Writer w;
        auto self = w.reserve();
        // The reserved slot is filled with an array whose only reference is its own index.
        w.objects[self] = w.array_bytes({self});
        cases.push_back({"array containing itself", w.build(self), "référence circulaire"});
    }
    {
        Writer w;
        auto a = w.reserve();
        auto b = w.reserve();
        auto k = w.ascii("k");
        w.objects[a] = w.dict_bytes({{k, b}});
        w.objects[b] = w.dict_bytes({{k, a}});
        cases.push_back({"two dictionaries holding each other", w.build(a), "référence circulaire"});
    }
    {
        Writer w;
        auto k = w.integer(1);
        auto top = w.dict({{k, k}});
        cases.push_back({"non-text key", w.build(top), "clé de dictionnaire non textuelle"});
    }
    {
        Writer w;  // 2000 nested arrays
        w.ref_size = 2;
        std::size_t inner = w.array({});
        // Builds 2001 objects in all, so references need 2 bytes, and the chain is about 2000
        // arrays deep.
        for (int i = 0; i < 2000; ++i) inner = w.array({inner});
        cases.push_back({"deep nesting", w.build(inner), "imbrication trop profonde"});
    }
    {
        Writer w;  // each level refers twice to the one below: 2^60 values when unfolded
        std::size_t inner = w.ascii("x");
        // This gives only 61 objects, but the top array unfolds to 2^60 copies of the string, so
        // sharing has to be limited, not just cycles detected.
        for (int i = 0; i < 60; ++i) inner = w.array({inner, inner});
        cases.push_back({"exponential sharing", w.build(inner), "trop d'objets partagés"});
    }
    {
        Writer w;
        auto top = w.add("\x70");  // unknown marker
        cases.push_back({"unknown marker", w.build(top), "non pris en charge"});
    }
    for (const auto& c : cases) {
        auto v = plist::parse(std::string(c.bytes));
        ASSERT_FALSE(v) << c.name;
        // Each case must fail and its error must contain the expected piece.
        EXPECT_NE(v.error().find(c.expected), std::string::npos) << c.name << " -> " << v.error();
    }
}

TEST(PlistBinary, RandomCorruptionNeverCrashes) {
    Writer w;
    w.ref_size = 1;
    std::vector<std::pair<std::size_t, std::size_t>> kv;
    for (int i = 0; i < 10; ++i) kv.push_back({w.ascii("key" + std::to_string(i)), w.integer(i * 1000)});
    kv.push_back({w.ascii("list"), w.array({w.utf16(u"é"), w.boolean(false), w.real(2)})});
    const std::string ok = w.build(w.dict(kv));
    ASSERT_TRUE(plist::parse(std::string(ok)));
    // A fixed seed makes the same damage repeat on every run.
    std::mt19937 rng(12345);
    test_plist::expect_both_outcomes_after_damage(ok, [&](std::string& bytes) {
        int flips = 1 + static_cast<int>(rng() % 4);
        // Overwrites 1 to 4 random positions with random bytes.
        for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xFF);
        // One round in eight also truncates to a random shorter length, possibly zero.
        if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    });
}
