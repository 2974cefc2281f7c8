#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "recorder/naming.h"

namespace {

using recorder::Format;

// Sets an environment variable for one scope and puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
        tzset();
    }
    ~EnvGuard() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
        tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

constexpr std::int64_t T_2025_03_07_210509 = 1741381509;  // 2025-03-07 21:05:09 UTC

TEST(Naming, FileNameFromLocalSeconds) {
    struct Row {
        std::int64_t seconds;
        Format format;
        int copy;
        const char* name;
    };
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
        EnvGuard tz("TZ", row.tz);
        EXPECT_EQ(recorder::utc_offset_seconds(static_cast<std::time_t>(T_2025_03_07_210509)), row.offset) << row.tz;
        EXPECT_EQ(recorder::recording_file_name(recorder::local_seconds(at), Format::Wav44), row.name) << row.tz;
    }
}

TEST(Naming, ClockBefore1970CountsAsZero) {
    EnvGuard tz("TZ", "UTC0");
    const auto before = std::chrono::system_clock::time_point{std::chrono::seconds{-1000}};
    EXPECT_EQ(recorder::local_seconds(before), 0);
}

TEST(Naming, DefaultDirFromHomeThenUserProfile) {
    {
        EnvGuard home("HOME", "/home/dj");
        EnvGuard profile("USERPROFILE", "/profile");
        EXPECT_EQ(recorder::default_dir(), "/home/dj/Music/Quenzo");
    }
    {
        EnvGuard home("HOME", nullptr);
        EnvGuard profile("USERPROFILE", "/profile");
        EXPECT_EQ(recorder::default_dir(), "/profile/Music/Quenzo");
    }
    {
        EnvGuard home("HOME", nullptr);
        EnvGuard profile("USERPROFILE", nullptr);
        EXPECT_EQ(recorder::default_dir(), "Music/Quenzo");
        EXPECT_TRUE(recorder::default_dir().is_relative());
    }
}

}  // namespace
