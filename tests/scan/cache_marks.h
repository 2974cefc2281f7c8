// Test helper: tells which tracks of a scan came from the scan cache. Every title stored in the
// cache file is rewritten with a mark in front, keeping the files' times; a track of the next scan
// whose title carries the mark was taken from the cache, any other one was read from its file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "config/file_io.h"

namespace scan_test {

inline constexpr std::string_view CACHED = "[cache] ";

// Puts CACHED before the title (third field) of every line of the cache file at `path`.
inline void mark_cached_titles(const std::filesystem::path& path) {
    const std::string text = config::read_file(path).value_or("");
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second != std::string::npos) line.insert(second + 1, CACHED);
        out += line + '\n';
        start = end + 1;
    }
    ASSERT_TRUE(config::replace_file(path, out));
}

inline bool from_cache(std::string_view title) { return title.starts_with(CACHED); }

}  // namespace scan_test
