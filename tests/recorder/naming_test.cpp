/*
 * Checks the recorder's naming helpers: file names built from local seconds, a format and a copy
 * number, the UTC offset and local seconds taken from the process time zone, and the default
 * folder taken from HOME, then USERPROFILE. The scoped TimeZone helper sets TZ and calls tzset on
 * entry, then calls it again after TZ is restored, so each row's zone takes effect in the C
 * library and none leaks into later tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "recorder/naming.h"
#include "support/env_guard.h"

namespace {

using recorder::Format;

// TZ set for one scope; the C library's local time zone follows it both ways.
class TimeZone {
public:
    // tzset makes the C library reread TZ, so conversions that do not call it themselves see the
    // new zone at once.
    explicit TimeZone(const char* tz) : tz_("TZ", tz) { tzset(); }

private:
    // Members are destroyed in reverse order of declaration, so declaring reset_ before tz_ is
    // what makes its tzset run on the restored TZ; swapping the two would leave the row's zone in
    // force.
    struct ResetAfter {
        ~ResetAfter() { tzset(); }
    } reset_;  // destroyed after tz_ has put TZ back
    test_support::EnvGuard tz_;
};

constexpr std::int64_t T_2025_03_07_210509 = 1741381509;  // 2025-03-07 21:05:09 UTC

TEST(Naming, FileNameFromLocalSeconds) {
    struct Row {
        std::int64_t seconds;
        Format format;
        int copy;
        const char* name;
    };
    // The seconds are already local, so no zone applies here: -28800 is simply eight hours before
    // 0, hence 16h00 on the previous day. Copy 1 adds no suffix, copy 2 adds " (2)", and both WAV
    // formats end in .wav.
    const Row rows[] = {
        {T_2025_03_07_210509, Format::Wav44, 1, "Quenzo 2025-03-07 21h05m09.wav"},
        {T_2025_03_07_210509, Format::Wav48, 1, "Quenzo 2025-03-07 21h05m09.wav"},
        {T_2025_03_07_210509, Format::Mp3, 1, "Quenzo 2025-03-07 21h05m09.mp3"},
        {T_2025_03_07_210509, Format::Wav44, 2, "Quenzo 2025-03-07 21h05m09 (2).wav"},
        {0, Format::Wav44, 1, "Quenzo 1970-01-01 00h00m00.wav"},
        {951782400, Format::Mp3, 1, "Quenzo 2000-02-29 00h00m00.mp3"},  // leap day of a century year
        {-28800, Format::Wav44, 1, "Quenzo 1969-12-31 16h00m00.wav"},   // epoch 0 at UTC-8
    };
    for (const auto& row : rows) {
        EXPECT_EQ(recorder::recording_file_name(row.seconds, row.format, row.copy), row.name);
    }
}

TEST(Naming, OffsetComesFromTheTimeZone) {
    using namespace std::chrono;
    // A UTC instant: local_seconds adds the zone's offset, e.g. IST-5:30 gives 1741381509 + 19800,
    // which lands on 02:35:09 of the next day.
    const auto at = system_clock::time_point{seconds{T_2025_03_07_210509}};
    struct Row {
        const char* tz;
        std::int64_t offset;
        const char* name;
    };
    // POSIX TZ strings count west of Greenwich as positive.
    const Row rows[] = {
        {"UTC0", 0, "Quenzo 2025-03-07 21h05m09.wav"},
        {"IST-5:30", 19800, "Quenzo 2025-03-08 02h35m09.wav"},
        {"PST8", -28800, "Quenzo 2025-03-07 13h05m09.wav"},
    };
    for (const auto& row : rows) {
        TimeZone tz(row.tz);
        EXPECT_EQ(recorder::utc_offset_seconds(static_cast<std::time_t>(T_2025_03_07_210509)), row.offset) << row.tz;
        EXPECT_EQ(recorder::recording_file_name(recorder::local_seconds(at), Format::Wav44), row.name) << row.tz;
    }
}

TEST(Naming, ClockBefore1970CountsAsZero) {
    TimeZone tz("UTC0");
    const auto before = std::chrono::system_clock::time_point{std::chrono::seconds{-1000}};
    // Instants before the epoch clamp to 0 here, although recording_file_name itself accepts
    // negative seconds.
    EXPECT_EQ(recorder::local_seconds(before), 0);
}

// HOME wins over USERPROFILE, and with neither set the result stays relative; each block's guards
// restore both variables before the next block.
TEST(Naming, DefaultDirFromHomeThenUserProfile) {
    {
        test_support::EnvGuard home("HOME", "/home/dj");
        test_support::EnvGuard profile("USERPROFILE", "/profile");
        EXPECT_EQ(recorder::default_dir(), "/home/dj/Music/Quenzo");
    }
    {
        test_support::EnvGuard home("HOME", nullptr);
        test_support::EnvGuard profile("USERPROFILE", "/profile");
        EXPECT_EQ(recorder::default_dir(), "/profile/Music/Quenzo");
    }
    {
        test_support::EnvGuard home("HOME", nullptr);
        test_support::EnvGuard profile("USERPROFILE", nullptr);
        EXPECT_EQ(recorder::default_dir(), "Music/Quenzo");
        EXPECT_TRUE(recorder::default_dir().is_relative());
    }
}

}  // namespace
