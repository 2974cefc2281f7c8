/*
 * Compares plist::XmlStream, which reads XML property lists piece by piece and ends as Done,
 * Refused or still Reading, with the whole-document reader read_xml_document. The rule checked is
 * that a Done stream has given exactly the events the whole-document reader gives, and that input
 * it cannot match is Refused rather than read differently. The tests cover an export, tricky
 * markup pieces, cases that must be refused, random damage, pieces of every size from 1 to 13
 * bytes, files larger than one block read through read_file, and how xml_is_utf8 tells the
 * encoding.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "platform/plist/plist.h"
#include "platform/plist/plist_stream.h"
#include "support/library_export.h"
#include "support/plist_log.h"
#include "support/temp_dir.h"

namespace plist = platform::plist;
using Status = plist::XmlStream::Status;

namespace {

using Log = test_support::PlistLog;

// Returns the bytes of a generated export with six playlists of twenty items each, so the size
// follows the track count.
std::string small_export(int tracks) {
    test_support::TempDir dir;
    test_support::ExportShape shape;
    shape.tracks = tracks;
    shape.playlists = 6;
    shape.playlist_items = 20;
    test_support::write_library_export(dir / "e.xml", shape);
    std::ifstream in(dir / "e.xml", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Markup that the stream must read exactly as the whole-document reader does.
const char* const PIECES[] = {
    "<key>Name</key><string> </string>",
    "<key>Name</key><string>  <!-- c --></string>",
    "<key>Name</key><string><!-- c -->  </string>",
    "<key>Name</key><string>a<!--c-->  </string>",
    "<key>Name</key><string> a <![CDATA[ b ]]> </string>",
    "<key>Name</key><string>&#32;</string>",
    "<key>Name</key><string>x<b>in</b>y</string>",
    "<key>Name</key><string><?pi x?>z</string>",
    "<key>Name</key><string>a\r\nb\rc\r</string>",
    "<key>Name</key><string>\t\r\n</string>",
    "<key>Name</key><string> <b/> </string>",
    "<key>Name</key><string>&amp;&lt;&#233;&#x1F600;</string>",
    "<key> N </key><integer> 12 </integer>",
    "<key>N</key><integer>1<!---->2</integer>",
    "<key>N</key><integer><![CDATA[7]]></integer>",
    "<key>M</key><true>x<w/></true>",
    "<key>D</key><data>AA<x/></data><key>R</key><real>1</real><key>T</key><date/>",
    "<key>A</key><array> t <string>s</string><dict/></array>",
    "<key>É</key><string>été 東</string>",
};

// Unlike the wrapper in the XML tests, this one adds a root dict, so each piece must be key and
// value pairs.
std::string doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>" +
           body + "</dict>\n</plist>\n";
}

struct Comparison {
    Status status;
    // When the status is not Done, same is always true, because the other reader is then left to
    // answer.
    bool same;  // when Done: the whole-document reader succeeded with the same events
};

// Only a Done stream is checked against the whole-document reader, which gets its own copy of the
// bytes. Done counts as the same only if that reader succeeds and its event text is identical.
Comparison compare(const std::string& bytes) {
    Log streamed;
    const Status status = plist::XmlStream::read(bytes, streamed);
    if (status != Status::Done) return {status, true};
    Log whole;
    auto read = plist::read_xml_document(std::string(bytes), whole);
    return {status, read && whole.text == streamed.text};
}

}  // namespace

TEST(PlistStream, ReadsAnExportAsTheWholeDocumentReaderDoes) {
    const std::string bytes = small_export(300);
    Comparison c = compare(bytes);
    EXPECT_EQ(c.status, Status::Done);
    EXPECT_TRUE(c.same);
    for (const char* piece : PIECES) {
        c = compare(doc(piece));
        EXPECT_EQ(c.status, Status::Done) << piece;
        EXPECT_TRUE(c.same) << piece;
    }
}

// Each input must be Refused. These include undeclared entities, a raw ampersand, "]]>" in text,
// an internal DTD subset, type and structure errors, a mismatched end tag, a second root, a NUL
// byte and an invalid UTF-8 byte. The stream cannot give the same answer as the other reader for
// any of them.
TEST(PlistStream, RefusesWhatOnlyTheWholeDocumentReaderCanAnswer) {
    const std::string cases[] = {
        doc("<key>a</key><string>&foo;</string>"),            // kept as written by the other reader
        doc("<key>a</key><string>a & b</string>"),
        doc("<key>a</key><string>]]></string>"),
        "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>",
        doc("<key>a</key><integer>x</integer>"),             // failures and their texts
        doc("<key>a</key>"),
        doc("<string>a</string>"),
        doc("<key>a</key><widget/>"),
        "<plist><string>a</string><string>b</string></plist>",
        "<plist></plist>",
        "<html/>",
        doc("<key>a</key><string>a</strong>"),
        doc("") + "<plist/>",
        std::string("<plist><string>a\0</string></plist>", 33),
        doc("<key>a</key><string>\xFF</string>"),
    };
    for (const std::string& bytes : cases) {
        Log log;
        EXPECT_EQ(plist::XmlStream::read(bytes, log), Status::Refused) << bytes;
    }
}

// Four thousand rounds with a fixed seed, so every run damages the same way. Each round makes 1 to
// 3 edits: replace one byte, erase 1 to 6, or insert one. The lower bounds on done and refused
// make sure both outcomes were actually tested.
TEST(PlistStream, DamagedDocumentsAreReadAlikeOrRefused) {
    std::string body;
    for (const char* piece : PIECES) body += piece;
    const std::string ok = doc(body);
    std::mt19937 rng(2024);
    // `sizeof bytes - 1` leaves out the literal's terminating NUL, while the explicit \0 inside
    // stays a possible choice.
    const char bytes[] = "<>/&;#x\"'!?[]-= \n\r\t\0\xC3\xA9\xFF" "abcdikrstgy0123456789";
    int done = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string damaged = ok;
        for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
            const std::size_t at = rng() % damaged.size();
            switch (rng() % 3) {
            case 0: damaged[at] = bytes[rng() % (sizeof bytes - 1)]; break;
            case 1: damaged.erase(at, 1 + rng() % 6); break;
            default: damaged.insert(at, 1, bytes[rng() % (sizeof bytes - 1)]); break;
            }
        }
        const Comparison c = compare(damaged);
        if (c.status == Status::Done) ++done;
        if (c.status == Status::Refused) ++refused;
        ASSERT_TRUE(c.same) << damaged;
    }
    EXPECT_GT(done, 200);
    EXPECT_GT(refused, 400);
}

// The document starts with a UTF-8 byte order mark. Feeding 1 to 13 bytes at a time splits the
// mark, tags, entities and multibyte characters at every position, and each split must give the
// same events as a single read.
TEST(PlistStream, PiecesOfAnySizeGiveTheSameEvents) {
    std::string body;
    for (const char* piece : PIECES) body += piece;
    const std::string bytes = "\xEF\xBB\xBF" + doc(body);
    Log whole;
    ASSERT_EQ(plist::XmlStream::read(bytes, whole), Status::Done);
    for (std::size_t size = 1; size <= 13; ++size) {
        Log log;
        plist::XmlStream stream(log);
        Status status = Status::Reading;
        for (std::size_t at = 0; status == Status::Reading;) {
            const std::size_t n = std::min(size, bytes.size() - at);
            // buffer(n) gives room for n bytes, and parse then consumes them; its second argument
            // is true only on the last piece, which lets the stream finish.
            std::memcpy(stream.buffer(n), bytes.data() + at, n);
            at += n;
            status = stream.parse(n, at == bytes.size());
        }
        EXPECT_EQ(status, Status::Done) << size;
        EXPECT_EQ(log.text, whole.text) << size;
    }
}

// The cases are the whole export, one cut 40 bytes short, one with a second root appended, and one
// with an unknown entity halfway, which is found only after earlier blocks were handed on. The
// errors must equal the whole-document reader's, and the events are compared only on success.
TEST(PlistStream, FilesPastOneBlockAreStreamedOrHandedOver) {
    test_support::TempDir dir;
    const std::string bytes = small_export(1500);
    // 3u << 20 is 3 MiB.
    ASSERT_GT(bytes.size(), 3u << 20) << "the file must span several blocks";
    // Well formed; then broken near its end, after blocks were handed over already.
    const std::string cases[] = {bytes, bytes.substr(0, bytes.size() - 40), bytes + "<plist/>",
                                 bytes.substr(0, bytes.size() / 2) + "&bad;" + bytes.substr(bytes.size() / 2)};
    for (const std::string& content : cases) {
        std::ofstream(dir / "big.xml", std::ios::binary) << content;
        Log from_file, whole;
        auto streamed = plist::read_file(dir / "big.xml", from_file);
        auto expected = plist::read_xml_document(std::string(content), whole);
        ASSERT_EQ(streamed.has_value(), expected.has_value()) << content.size();
        if (!expected) {
            EXPECT_EQ(streamed.error(), expected.error());
        } else {
            EXPECT_EQ(from_file.text, whole.text) << content.size();
        }
    }
}

// For example, a BOM wins over the latin1 declaration after it. Single quotes, spaces around '='
// and any letter case still match ISO-8859-1. A 16- or 32-bit byte pattern gives false, and so
// does a declaration cut before its end.
TEST(PlistStream, EncodingAsTheWholeDocumentReaderTellsIt) {
    struct Case {
        std::string prefix;
        bool utf8;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist/>", true},
        {"<?xml version=\"1.0\"?><plist/>", true},
        {"<plist/>", true},
        {"<a", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist/>", false},
        {"<?xml version='1.0' encoding = 'iSo-8859-1'?><plist/>", false},
        {"<?xml version=\"1.0\" encoding=\"LATIN1\"?>", false},
        {"<?xml version=\"1.0\" encoding=\"latin-1\"?>", true},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", true},
        {std::string("\xFF\xFE<\0?\0", 6), false},
        {std::string("\xFE\xFF\0<\0?", 6), false},
        {std::string("<\0p\0", 4), false},
        {std::string("\0<\0p", 4), false},
        {std::string("\0\0\0<", 4), false},
        {"<?xml version=\"1.0\" enc", false},  // the declaration goes on past what was read
    };
    for (const auto& c : cases) EXPECT_EQ(plist::xml_is_utf8(c.prefix), c.utf8) << c.prefix;
}
