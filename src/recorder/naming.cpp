/*
 * Builds recording file names from local wall-clock seconds, creates the file under the first free
 * name without replacing any existing one, and picks the default folder from the environment.
 */
#include "recorder/naming.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <fmt/format.h>

namespace recorder {

namespace {

// Names tried in one folder before giving up.
constexpr int MAX_COPIES = 1000;

}  // namespace

std::int64_t utc_offset_seconds(std::time_t at) {
    std::tm local{};
    // Should localtime_r fail, the offset is 0, so names fall back to UTC.
    if (localtime_r(&at, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

std::int64_t local_seconds(std::chrono::system_clock::time_point now) {
    auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The epoch count is clamped before the offset is added, so a pre-1970 clock names files at
    // 1970-01-01 plus the offset.
    if (since_epoch < 0) since_epoch = 0;
    return since_epoch + utc_offset_seconds(static_cast<std::time_t>(since_epoch));
}

std::string recording_file_name(std::int64_t local_seconds, Format format, int copy) {
    using namespace std::chrono;
    // Local seconds are handled as if they were UTC, so the calendar split below yields the local
    // date and time without any time-zone call.
    const sys_seconds at{seconds{local_seconds}};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    auto stem = fmt::format("Quenzo {:04}-{:02}-{:02} {:02}h{:02}m{:02}", static_cast<int>(date.year()),
                            static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                            time.hours().count(), time.minutes().count(), time.seconds().count());
    if (copy > 1) stem += fmt::format(" ({})", copy);
    return fmt::format("{}.{}", stem, extension(format));
}

std::expected<std::pair<platform::UniqueFd, std::filesystem::path>, int> create_new_file(
    const std::filesystem::path& folder, const std::function<std::string(int copy)>& name) {
    int error = EEXIST;
    // Only EEXIST moves on to the next name; any other error stops at once and is returned, and
    // after 1000 taken names EEXIST itself is returned.
    for (int copy = 1; copy <= MAX_COPIES && error == EEXIST; ++copy) {
        auto path = folder / name(copy);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{platform::UniqueFd(fd), std::move(path)};
        error = errno;
    }
    return std::unexpected(error);
}

std::filesystem::path default_dir() {
    std::filesystem::path base;
    if (const char* home = std::getenv("HOME")) {
        base = home;
    } else if (const char* profile = std::getenv("USERPROFILE")) {
        base = profile;
    }
    return base / "Music" / "Quenzo";
}

}  // namespace recorder
