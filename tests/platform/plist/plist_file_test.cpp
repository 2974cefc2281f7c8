/*
 * Checks how plist::parse picks among the binary, XML and text forms from the leading bytes, and
 * how plist::read_file reports missing files and folders. It also checks that read_file loads a
 * large XML file completely. first_string reduces each parsed value to one string so that a single
 * expected text can be compared against results of any shape.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/plist/plist.h"

namespace plist = platform::plist;

namespace {

std::filesystem::path temp_path(const std::string& name) {
    // Uses the system temp directory and a fixed prefix, so the same name is reused on every run.
    return std::filesystem::temp_directory_path() / ("quenzo_plist_file_test_" + name);
}

// Return: the first string of the value, depth first; "<data>" for a data value.
std::string first_string(const plist::Value& v) {
    if (const std::string* s = v.string()) return *s;
    // Data values have no string form, so they map to the marker "<data>", which the cases compare
    // against.
    if (const plist::Other* o = std::get_if<plist::Other>(&v.data); o && o->kind == plist::Other::Kind::Data)
        return "<data>";
    if (const plist::Array* a = v.array(); a && !a->items.empty()) return first_string(a->items.front());
    if (const plist::Dict* d = v.dict(); d && !d->entries.empty()) return first_string(d->entries.front().value);
    // Non-string scalars and empty containers give the empty string.
    return "";
}

}  // namespace

TEST(PlistFile, EncodingIsChosenByTheFirstBytes) {
    struct Case {
        std::string bytes;
        bool ok;
        const char* expected;  // a piece of the error, or the first string value ("<data>" for data)
    };
    // Each case expects either a piece of the error text, matched as a substring, or the first
    // string value, matched exactly.
    const Case cases[] = {
        {"", false, "fichier vide"},
        {"bplist00", false, "liste binaire"},
        {"bplist15xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false, "liste binaire : version"},
        {"<?xml version=\"1.0\"?><plist><string>x</string></plist>", true, "x"},
        {"\xEF\xBB\xBF  <plist version=\"1.0\"><string>y</string></plist>", true, "y"},
        {"<plist><string>z</string></plist>", true, "z"},
        {"\"quoted\"", true, "quoted"},
        // No declaration: an element whose name starts with a hexadecimal letter is XML,
        // "<" with only hexadecimal digits up to ">" is the text form's data value.
        {"<dict><key>k</key><string>d</string></dict>", true, "d"},
        {"\n<array><string>a</string></array>", true, "a"},
        {"<deadbeef>", true, "<data>"},
        {"< de ad >", true, "<data>"},
        {"<abc", false, "données non terminées"},
    };
    for (const auto& c : cases) {
        auto v = plist::parse(std::string(c.bytes));
        EXPECT_EQ(v.has_value(), c.ok) << c.bytes;
        if (v) {
            EXPECT_EQ(first_string(*v), c.expected) << c.bytes;
        } else {
            EXPECT_NE(v.error().find(c.expected), std::string::npos) << c.bytes << " -> " << v.error();
        }
    }
}

TEST(PlistFile, MissingFileAndFolderGiveTheSystemReason) {
    auto missing = plist::read_file(temp_path("does_not_exist.xml"));
    ASSERT_FALSE(missing);
    // The text is a fixed prefix followed by the system's description of the missing file.
    EXPECT_EQ(missing.error(), "ouverture impossible : aucun fichier de ce nom");

    // A directory exists but cannot be read as a file; only the word "impossible" is checked
    // because the system reason may vary.
    auto folder = plist::read_file(std::filesystem::temp_directory_path());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("impossible"), std::string::npos) << folder.error();
}

TEST(PlistFile, ReadsAWholeFile) {
    auto path = temp_path("big.xml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<plist><array>";
        // 20000 elements give a file large enough to need more than a small fixed read.
        for (int i = 0; i < 20000; ++i) out << "<integer>" << i << "</integer>";
        out << "</array></plist>";
    }
    auto v = plist::read_file(path);
    // The file is removed before the assertions, so a failure does not leave it behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->array()->items.size(), 20000u);
    EXPECT_EQ(v->array()->items[19999].integer()->as_i64(), 19999);
}
