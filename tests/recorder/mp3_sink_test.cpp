/*
 * Drives Mp3Sink through a table of fake LAME functions. Each fake logs its call as a string in
 * the global `fake` and fails the call named in `refuse` with `code`. SetUp resets that state
 * before every test, and the refusal tests also reset it for each row. The tests check the order
 * of the setup calls, the error text for each code, that the encoder is closed on failure, on
 * finish and when the sink is dropped, and the output room passed to encode and flush; the last
 * test uses the real LAME.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "recorder/mp3_sink.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

using recorder::LameApi;
using recorder::Mp3Sink;

// A LAME stand-in that records every call and refuses the one it is told to.
struct Fake {
    // Entries read like "brate=320": the function name, plus its argument where it takes one.
    std::vector<std::string> calls;
    std::string refuse;   // name of the call that fails
    int code = 0;         // with this code
    bool null_init = false;
    int encode_bytes = 0;
    int last_frames = -1;
    int last_capacity = -1;
    // A non-null handle for init to return; the fake functions ignore it.
    lame_global_flags* handle = reinterpret_cast<lame_global_flags*>(0x1234);
};
// Global because the lambdas in the table capture nothing and reach their state only through this
// object.
Fake fake;

// Logs the call, then returns the configured code only when the call's name equals `refuse`, else
// 0.
int answer(const std::string& call) {
    fake.calls.push_back(call);
    return fake.refuse == call ? fake.code : 0;
}

const LameApi fake_lame{
    [] () -> lame_t {
        fake.calls.push_back("init");
        return fake.null_init ? nullptr : fake.handle;
    },
    [](lame_t, int n) { return answer("channels=" + std::to_string(n)); },
    [](lame_t, int n) { return answer("in_rate=" + std::to_string(n)); },
    [](lame_t, int n) { return answer("brate=" + std::to_string(n)); },
    [](lame_t, int n) { return answer("quality=" + std::to_string(n)); },
    [](lame_t) { return answer("init_params"); },
    [](lame_t, const float*, int frames, unsigned char*, int capacity) {
        fake.last_frames = frames;
        fake.last_capacity = capacity;
        int r = answer("encode");
        return r < 0 ? r : fake.encode_bytes;
    },
    [](lame_t, unsigned char*, int capacity) {
        fake.last_capacity = capacity;
        int r = answer("flush");
        return r < 0 ? r : fake.encode_bytes;
    },
    [](lame_t) {
        fake.calls.push_back("close");
        return 0;
    },
};

class Mp3SinkTest : public ::testing::Test {
protected:
    void SetUp() override { fake = Fake{}; }
    recorder_test::TempDir dir;
    std::filesystem::path path = dir.path() / "t.mp3";
};

TEST_F(Mp3SinkTest, SetsUpLameWithExactlyTheseCallsInOrder) {
    auto sink = Mp3Sink::create(recorder_test::create(path), fake_lame);
    ASSERT_TRUE(sink);
    const std::vector<std::string> expected{"init", "channels=2", "in_rate=44100", "brate=320", "quality=0",
                                            "init_params"};
    EXPECT_EQ(fake.calls, expected);
    ASSERT_TRUE((*sink)->finish());
    EXPECT_EQ(fake.calls.back(), "close");
}

TEST_F(Mp3SinkTest, NoEncoderGivesLameIndisponible) {
    fake.null_init = true;
    auto sink = Mp3Sink::create(recorder_test::create(path), fake_lame);
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error(), "MP3 : LAME indisponible");
    // When init gives no encoder, nothing more is called, not even close.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"init"});
}

TEST_F(Mp3SinkTest, RefusedSettingStopsSetupClosesAndNamesTheCode) {
    struct Row {
        const char* call;
        int code;
        const char* message;
        std::size_t calls_before_close;
    };
    const Row rows[] = {
        {"channels=2", -1, "MP3 : Generic", 2},
        {"in_rate=44100", -12, "MP3 : BadSampleFreq", 3},
        {"brate=320", -11, "MP3 : BadBRate", 4},
        {"quality=0", -2, "MP3 : Other(-2)", 5},
        {"init_params", -10, "MP3 : NoMem", 6},
        {"init_params", -13, "MP3 : InternalError", 6},
        {"init_params", -6, "MP3 : Other(-6)", 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        fake = Fake{};
        fake.refuse = row.call;
        fake.code = row.code;
        auto sink = Mp3Sink::create(recorder_test::create(path), fake_lame);
        ASSERT_FALSE(sink);
        EXPECT_EQ(sink.error(), row.message);
        // `calls_before_close` counts the calls up to and including the refused one. For a refused
        // brate that is init, channels, in_rate and brate (4), and close makes 5.
        ASSERT_EQ(fake.calls.size(), row.calls_before_close + 1);
        EXPECT_EQ(fake.calls.back(), "close");
    }
}

TEST_F(Mp3SinkTest, EncodingErrorNames) {
    struct Row {
        int code;
        const char* name;
    };
    // Codes outside the named set print as Other(n). The same -10 that names NoMem at setup is
    // Other(-10) here, so encoding has its own table of names.
    const Row rows[] = {{-1, "BufferTooSmall"}, {-2, "NoMem"},     {-3, "InvalidState"},
                        {-4, "PsychoAcoustic"}, {-10, "Other(-10)"}, {-6, "Other(-6)"}};
    for (const auto& row : rows) EXPECT_EQ(recorder::lame_encode_error_name(row.code), row.name);
}

TEST_F(Mp3SinkTest, EmptyBlockCallsNoEncoderFunction) {
    auto sink = Mp3Sink::create(recorder_test::create(path), fake_lame);
    ASSERT_TRUE(sink);
    fake.calls.clear();
    // An empty block succeeds without reaching the encoder.
    ASSERT_TRUE((*sink)->write({}));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Mp3SinkTest, EncodeGetsFramesAndWorstCaseRoom) {
    auto sink = Mp3Sink::create(recorder_test::create(path), fake_lame);
    ASSERT_TRUE(sink);
    fake.encode_bytes = 5;
    std::vector<float> block(2 * 1001, 0.0f);
    ASSERT_TRUE((*sink)->write(block));
    EXPECT_EQ(fake.last_frames, 1001);
    // For 1001 frames the room must be at least 1001 + 251 + 7200 = 8452 bytes, that is at least
    // one and a quarter times the frame count plus 7200.
    EXPECT_GE(fake.last_capacity, 1001 + 251 + 7200);
    ASSERT_TRUE((*sink)->finish());
    EXPECT_GE(fake.last_capacity, 7200);
    // Five bytes from the single encode call plus five from the flush, so each reported byte count
    // reaches the file.
    EXPECT_EQ(recorder_test::read_bytes(path).size(), 10u);  // 5 from encode, 5 from flush
}

TEST_F(Mp3SinkTest, EncodeAndFlushFailuresNameTheCode) {
    {
        auto sink = Mp3Sink::create(recorder_test::create(path), fake_lame);
        ASSERT_TRUE(sink);
        fake.refuse = "encode";
        fake.code = -3;
        auto written = (*sink)->write(std::vector<float>(2, 0.0f));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "MP3 : InvalidState");
    }
    // The first sink is dropped at the end of the block without finish, and dropping it still logs
    // close.
    EXPECT_EQ(fake.calls.back(), "close");  // dropped sink closes the encoder
    fake = Fake{};
    auto sink = Mp3Sink::create(recorder_test::create(path), fake_lame);
    ASSERT_TRUE(sink);
    fake.refuse = "flush";
    fake.code = -1;
    // A failing flush still closes the encoder, as the last logged call shows.
    auto finished = (*sink)->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "MP3 : BufferTooSmall");
    EXPECT_EQ(fake.calls.back(), "close");
}

TEST_F(Mp3SinkTest, RealLameWritesMpegFrames) {
    auto sink = Mp3Sink::create(recorder_test::create(path));
    ASSERT_TRUE(sink);
    std::vector<float> block(2 * 44100);
    // The argument steps once per frame (i / 2), so left and right carry the same 0.3-amplitude
    // sine for one second of 44100 frames.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * std::sin(0.1f * static_cast<float>(i / 2));
    ASSERT_TRUE((*sink)->write(block));
    ASSERT_TRUE((*sink)->finish());
    auto b = recorder_test::read_bytes(path);
    // One second at 320 kbit/s is about 40 kB; every frame starts with a sync word.
    EXPECT_GT(b.size(), 38000u);
    EXPECT_LT(b.size(), 48000u);
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1] & 0xE0, 0xE0);
    EXPECT_EQ(b[2] >> 4, 0xE);  // 320 kbit/s in MPEG-1 Layer III
}

}  // namespace
