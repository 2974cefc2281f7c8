// Where recordings go and what they are called.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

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

// $HOME/Music/Quenzo, else $USERPROFILE/Music/Quenzo, else the relative Music/Quenzo.
std::filesystem::path default_dir();

}  // namespace recorder
