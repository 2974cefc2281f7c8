#include "config/settings.h"

#include <cstdlib>
#include <expected>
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

// `text` without any line of `key`, then key=value as its last line (no line feed after it).
std::string with_key(std::string_view text, std::string_view key, std::string_view value) {
    std::string out;
    out.reserve(text.size() + key.size() + value.size() + 2);
    for (auto line : lines_of(text)) {
        if (starts_with_key(line, key)) continue;
        out.append(line);
        out.push_back('\n');
    }
    out.append(key);
    out.push_back('=');
    out.append(value);
    return out;
}

std::expected<void, std::string> write_change(const SettingsChange& change) {
    return rewrite_file(change.file, [&](const std::optional<std::string>& old) -> std::expected<std::string, std::string> {
        return change.applied_to(old);
    });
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
        if (auto text = read_file(earlier)) (void)write_file_text({file, std::move(*text)});
    }
    return file;
}

Settings::Settings() = default;
Settings::~Settings() = default;
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

Settings Settings::open(std::optional<fs::path> path) {
    Settings settings;
    if (!path) return settings;
    auto text = read_file(*path);
    if (text && platform::is_utf8(*text)) {
        settings.text_ = std::move(*text);
    } else if (text) {
        settings.text_ = platform::utf8_lossy(*text);
        settings.not_utf8_ = true;
    } else if (text.error() == ReadError::Failed) {
        // It may hold every setting of the DJ's: this session's are not written over it.
        settings.unreadable_ = true;
        return settings;
    }
    if (!capture_mode()) settings.file_ = std::move(path);
    return settings;
}

std::optional<std::string> Settings::read(std::string_view key) const {
    if (not_utf8_) return std::nullopt;
    for (auto line : lines_of(text_)) {
        if (starts_with_key(line, key)) return std::string(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

std::optional<fs::path> Settings::read_path(std::string_view key) const {
    auto value = read(key);
    if (!value) return std::nullopt;
    fs::path path(platform::unescape_bytes(*value));
    // Written before paths were escaped: a backslash in a name stood for itself.
    if (path.native() != *value && !has_metadata(path) && has_metadata(*value)) return fs::path(*value);
    return path;
}

void Settings::write(std::string_view key, std::string_view value) {
    // A line break would split the line and could set other keys; text that is not UTF-8 would
    // make the whole file unreadable.
    if (has_line_break(key) || has_line_break(value) || !platform::is_utf8(key) || !platform::is_utf8(value))
        return;
    std::string out = with_key(text_, key, value);
    if (out == text_ && !not_utf8_) return;  // the file already says so
    text_ = std::move(out);
    not_utf8_ = false;
    keep(SettingsChange{{}, std::nullopt, {{std::string(key), std::string(value)}}});
}

void Settings::write_path(std::string_view key, const fs::path& path) {
    write(key, platform::escape_bytes(path.native()));
}

bool Settings::replace(std::string_view text) {
    if (!platform::is_utf8(text)) return false;
    text_ = text;
    not_utf8_ = false;
    keep(SettingsChange{{}, std::string(text), {}});
    return true;
}

bool Settings::idle() const {
    return !writer_ || writer_->idle();
}

void Settings::wait_idle() const {
    if (writer_) writer_->wait_idle();
}

std::optional<std::string> Settings::take_failure() {
    return writer_ ? writer_->take_failure() : std::nullopt;
}

void Settings::keep(SettingsChange change) {
    if (!file_) return;
    if (!writer_) {
        writer_ = std::make_unique<LatestWriter<SettingsChange>>(
            write_change, [](SettingsChange& older, SettingsChange&& newer) { older.fold(std::move(newer)); });
    }
    change.file = *file_;
    writer_->hand_over(std::move(change));
}

void SettingsChange::fold(SettingsChange&& newer) {
    if (newer.whole) {
        *this = std::move(newer);
        return;
    }
    for (auto& [key, value] : newer.keys) {
        std::erase_if(keys, [&](const auto& written) { return written.first == key; });
        keys.emplace_back(std::move(key), std::move(value));
    }
}

std::string SettingsChange::applied_to(const std::optional<std::string>& old) const {
    std::string text;
    if (whole) {
        text = *whole;
    } else if (old) {
        // A hand edit may have left bytes that are not UTF-8; they would make the file unreadable.
        text = platform::is_utf8(*old) ? *old : platform::utf8_lossy(*old);
    }
    for (const auto& [key, value] : keys) text = with_key(text, key, value);
    return text;
}

}  // namespace config
