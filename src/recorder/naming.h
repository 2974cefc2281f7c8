// Where recordings go and what they are called.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/files/unique_fd.h"
#include "recorder/format.h"

namespace recorder {

// The local UTC offset in seconds at time `at`, from the C library's time zone
// (TZ or the system zone): +0530 gives 19800, -0800 gives -28800.
std::int64_t utc_offset_seconds(std::time_t at);

// Local time in whole seconds: seconds since the Unix epoch (a clock before 1970
// counts as 0) plus the UTC offset.
std::int64_t local_seconds(std::chrono::system_clock::time_point now);

// "Quenzo {yyyy}-{mm}-{dd} {hh}h{mm}m{ss}.{ext}" for local seconds on the proleptic
// Gregorian calendar, e.g. "Quenzo 2025-03-07 21h05m09.wav". A `copy` above 1 adds
// " ({copy})" before the extension, for a name already taken in the same second.
std::string recording_file_name(std::int64_t local_seconds, Format format, int copy = 1);

// Creates a file that did not exist in `folder`, open for reading and writing, never replacing
// one: the first free name of name(1), name(2), … name(1000).
// Return: the file and its path, or the errno value of the failure.
std::expected<std::pair<platform::UniqueFd, std::filesystem::path>, int> create_new_file(
    const std::filesystem::path& folder, const std::function<std::string(int copy)>& name);

// $HOME/Music/Quenzo, else $USERPROFILE/Music/Quenzo, else the relative Music/Quenzo.
std::filesystem::path default_dir();

}  // namespace recorder
