/*
 * Checks that read_file_beside gives a receiver the same events and the same answer as read_file
 * gives on the calling thread. The inputs are a large export, damaged copies of it, one event
 * larger than a block, binary and old text forms, a non-property-list, an empty file and a missing
 * file. ThreadLog notes whether every begin_dict and string event arrived on one thread, and which
 * thread that was. FailingLog throws bad_alloc at a chosen string, to check that the failure ends
 * the reading with OUT_OF_MEMORY and that no later string reaches the receiver.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <sstream>
#include <thread>

#include "platform/plist/plist.h"
#include "platform/plist/plist_relay.h"
#include "platform/plist/bplist_writer.h"
#include "support/library_export.h"
#include "support/plist_log.h"
#include "support/temp_dir.h"

namespace plist = platform::plist;

namespace {

// Opened in binary mode so the bytes come back exactly as written, line endings included.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Also notes every thread the events arrived on.
class ThreadLog final : public test_support::PlistLog {
public:
    std::thread::id first_thread;
    bool one_thread = true;
    void begin_dict() override {
        note();
        PlistLog::begin_dict();
    }
    void string(std::string_view s) override {
        note();
        PlistLog::string(s);
    }

private:
    void note() {
        // A default-constructed id means no event has arrived yet, so the first event's thread
        // becomes the one all later events are compared against.
        if (first_thread == std::thread::id()) first_thread = std::this_thread::get_id();
        // Once an event arrives from any other thread this stays false, even if later events
        // return to the first thread.
        one_thread = one_thread && first_thread == std::this_thread::get_id();
    }
};

// Runs out of memory at its `fail_at`-th string.
class FailingLog final : public test_support::PlistLog {
public:
    explicit FailingLog(int fail_at) : fail_at_(fail_at) {}
    int strings = 0;
    void string(std::string_view s) override {
        // The counter is raised before the throw, so after a failure `strings` equals `fail_at`;
        // with 1 the very first string throws.
        if (++strings == fail_at_) throw std::bad_alloc();
        PlistLog::string(s);
    }

private:
    int fail_at_;
};

// A dictionary holding an array of a boolean, an integer and a text.
std::string binary() {
    test_bplist::Writer w;
    const std::size_t key = w.ascii("k");
    // The writer returns indices of objects already added, so the dict below pairs the "k" key
    // with this array.
    const std::size_t items = w.array({w.boolean(true), w.integer(-3), w.ascii("v")});
    return w.build(w.dict({{key, items}}));
}

}  // namespace

TEST(PlistRelay, GivesTheEventsAndAnswerOfTheReadingThread) {
    test_support::TempDir dir;
    test_support::ExportShape shape;
    shape.tracks = 1500;  // several blocks of the file and of the relay
    test_support::write_library_export(dir / "export.xml", shape);
    const std::string xml = file_text(dir / "export.xml");
    // 3 << 20 is 3 MiB of 'x', carried by a single string event.
    const std::string long_text(3 << 20, 'x');  // one event larger than a block
    const std::pair<const char*, std::string> cases[] = {
        {"export", xml},
        {"export broken near its end", xml.substr(0, xml.size() - 40)},
        {"export refused by the stream, then read whole", xml.substr(0, xml.size() / 2) + "&bad;" + xml.substr(xml.size() / 2)},
        {"one long string", "<plist><array><string>" + long_text + "</string><integer>-7</integer><true/><real>1</real>"
                            "<date>x</date><data>AA==</data><dict/></array></plist>"},
        {"binary", binary()},
        {"old text form", "{ a = (b, \"c d\", <0aff>); e = {}; }"},
        {"not a property list", "hello"},
        {"empty", ""},
    };
    for (const auto& [name, content] : cases) {
        std::ofstream(dir / "doc", std::ios::binary | std::ios::trunc) << content;
        test_support::PlistLog direct;
        ThreadLog beside;
        // The same-thread reading gives both the expected answer and the expected event text.
        const auto expected = plist::read_file(dir / "doc", direct);
        const auto answer = plist::read_file_beside(dir / "doc", beside);
        ASSERT_EQ(answer.has_value(), expected.has_value()) << name;
        if (!expected) {
            EXPECT_EQ(answer.error(), expected.error()) << name;
        }
        EXPECT_EQ(beside.text, direct.text) << name;
        // With no events, first_thread stays default-constructed and the thread checks would fail
        // for no reason, so they run only when events were produced.
        if (!direct.text.empty()) {
            EXPECT_TRUE(beside.one_thread) << name;
            // The events must come from a thread other than the test's, not from the caller.
            EXPECT_NE(beside.first_thread, std::this_thread::get_id()) << name;
        }
    }
    // The receivers are temporaries that live until the end of this full expression, which is long
    // enough for each call.
    EXPECT_EQ(plist::read_file_beside(dir / "missing", *std::make_unique<test_support::PlistLog>()).error(),
              plist::read_file(dir / "missing", *std::make_unique<test_support::PlistLog>()).error());
}

TEST(PlistRelay, AReceiverOutOfMemoryStopsTheReading) {
    test_support::TempDir dir;
    test_support::ExportShape shape;
    shape.tracks = 1500;
    test_support::write_library_export(dir / "export.xml", shape);
    test_support::PlistLog all;
    // The export must read whole first, so any failure below comes from FailingLog alone.
    ASSERT_TRUE(plist::read_file(dir / "export.xml", all).has_value());
    // The first string, one in the first block, one far into the file.
    for (int fail_at : {1, 40, 20000}) {
        FailingLog log(fail_at);
        const auto answer = plist::read_file_beside(dir / "export.xml", log);
        ASSERT_FALSE(answer.has_value()) << fail_at;
        EXPECT_EQ(answer.error(), plist::OUT_OF_MEMORY) << fail_at;
        // Any string delivered after the throw would push the count above fail_at.
        EXPECT_EQ(log.strings, fail_at) << "no event reaches a receiver that failed";
    }
    // A file that is broken after the failure still answers that memory ran out, as the
    // reading thread would have stopped there.
    const std::string xml = file_text(dir / "export.xml");
    std::ofstream(dir / "broken.xml", std::ios::binary) << xml.substr(0, xml.size() - 40);
    FailingLog log(40);
    // The file is cut 40 bytes before its end, far past string 40, so the out-of-memory answer
    // must win over the later break.
    EXPECT_EQ(plist::read_file_beside(dir / "broken.xml", log).error(), plist::OUT_OF_MEMORY);
}
