#pragma once
// The settings file "reglages.txt": lines of key=value in the settings folder
// (${XDG_CONFIG_HOME:-$HOME/.config}/Quenzo). Nothing is cached: every read opens and reads the
// file, every write rewrites it at once. File system errors are swallowed; nothing is reported to
// the user. Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace config {

// Whether the self-test variable QUENZO_CAPTURE is set (any value): the settings file is then read
// but never written.
bool capture_mode();

// The settings file's path, whether or not it exists; absent when neither XDG_CONFIG_HOME nor HOME
// gives a folder. When the file is missing and the earlier folder "Ambrelle Quenzo" beside the
// settings folder holds one, it is copied over first (tried again at every call while that fails;
// the earlier file stays).
std::optional<std::filesystem::path> settings_path();

// The value of the first line that starts with key + "=", unchanged; absent when there is no such
// line, no settings path, or the file is missing or not UTF-8 text.
std::optional<std::string> settings_read(std::string_view key);

// Removes every line of `key`, keeps all other lines in order and appends key=value as the last
// line (no line feed after it). Does nothing in capture mode or without a settings path.
// A key or value holding a line break, or a value that is not UTF-8 text, is refused: the file
// keeps its old value. The file is replaced whole (temporary file, then rename).
void settings_write(std::string_view key, std::string_view value);

// A path as the value of `key`: any bytes, written escaped (platform::escape_bytes) so that a
// name that is not UTF-8 or holds a line break reads back as the very same path.
void settings_write_path(std::string_view key, const std::filesystem::path& path);

// The path `settings_write_path` wrote under `key`. A value written before paths were escaped is
// taken as it stands when only that names an entry on disk. Absent as for settings_read.
std::optional<std::filesystem::path> settings_read_path(std::string_view key);

// The whole file as text; empty when there is no path or the file cannot be read.
std::string settings_all();

// Replaces the whole file with `text`, unchanged. Does nothing in capture mode or without a path.
void settings_replace(std::string_view text);

}  // namespace config
