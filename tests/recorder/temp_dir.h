// Test helpers for recorder files: a temporary folder and a file opened for writing.
#pragma once

#include <fcntl.h>

#include <filesystem>

#include "platform/files/unique_fd.h"
#include "support/temp_dir.h"

namespace recorder_test {

using TempDir = test_support::TempDir;

inline platform::UniqueFd create(const std::filesystem::path& path) {
    return platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

}  // namespace recorder_test
