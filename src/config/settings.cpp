#include "config/settings.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "config/file_io.h"
#include "platform/text/utf8.h"

namespace config {
namespace {

namespace fs = std::filesystem;

constexpr const char* FOLDER = "Quenzo";
constexpr const char* EARLIER_FOLDER = "Ambrelle Quenzo";
constexpr const char* FILE_NAME = "reglages.txt";

// An environment variable that is set and not empty.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The folder that holds the settings folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config.
std::optional<fs::path> config_home() {
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
    if (auto home = env("HOME")) return fs::path(*home) / ".config";
    return std::nullopt;
}

bool has_metadata(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Splits at line feeds; a carriage return just before a line feed goes with it; a final line
// feed ends the last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool starts_with_key(std::string_view line, std::string_view key) {
    return line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=';
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Replaces the file whole (a symbolic link stays one: its target is replaced). Errors are
// ignored: the old file stays as it was.
void store(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    (void)replace_file(path, text);
}

}  // namespace

bool capture_mode() {
    return std::getenv("QUENZO_CAPTURE") != nullptr;
}

std::optional<fs::path> settings_path() {
    auto base = config_home();
    if (!base) return std::nullopt;
    fs::path file = *base / FOLDER / FILE_NAME;
    fs::path earlier = *base / EARLIER_FOLDER / FILE_NAME;
    if (!has_metadata(file) && has_metadata(earlier)) {
        if (auto text = read_file(earlier)) store(file, *text);
    }
    return file;
}

std::optional<std::string> settings_read(std::string_view key) {
    auto path = settings_path();
    if (!path) return std::nullopt;
    auto text = read_file(*path);
    if (!text || !platform::is_utf8(*text)) return std::nullopt;
    for (auto line : lines_of(*text)) {
        if (starts_with_key(line, key)) {
            return std::string(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

void settings_write(std::string_view key, std::string_view value) {
    if (capture_mode()) return;
    // A line break would split the line and could set other keys; text that is not UTF-8 would
    // make the whole file unreadable.
    if (has_line_break(key) || has_line_break(value) || !platform::is_utf8(key) || !platform::is_utf8(value))
        return;
    auto path = settings_path();
    if (!path) return;
    std::string old;
    if (auto text = read_file(*path)) {
        // A file that is not UTF-8 gives absent for every key; rewriting it as UTF-8 keeps every
        // line and makes it readable again.
        old = platform::utf8_lossy(*text);
    } else if (text.error() == ReadError::Failed) {
        return;  // exists but unreadable: replacing it would lose every setting
    }
    std::string out;
    out.reserve(old.size() + key.size() + value.size() + 2);
    for (auto line : lines_of(old)) {
        if (starts_with_key(line, key)) continue;
        out.append(line);
        out.push_back('\n');
    }
    out.append(key);
    out.push_back('=');
    out.append(value);
    store(*path, out);
}

void settings_write_path(std::string_view key, const fs::path& path) {
    settings_write(key, platform::escape_bytes(path.native()));
}

std::optional<fs::path> settings_read_path(std::string_view key) {
    auto value = settings_read(key);
    if (!value) return std::nullopt;
    fs::path path(platform::unescape_bytes(*value));
    // Written before paths were escaped: a backslash in a name stood for itself.
    if (path.native() != *value && !has_metadata(path) && has_metadata(*value)) return fs::path(*value);
    return path;
}

std::string settings_all() {
    auto path = settings_path();
    if (!path) return {};
    auto text = read_file(*path);
    if (!text || !platform::is_utf8(*text)) return {};
    return std::move(*text);
}

void settings_replace(std::string_view text) {
    if (capture_mode()) return;
    auto path = settings_path();
    if (!path) return;
    store(*path, text);
}

}  // namespace config
