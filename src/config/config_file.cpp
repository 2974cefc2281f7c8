/*
 * Turns a settings text and a MIDI mapping text into one configuration text and back, and reads
 * and writes such files. export_text and import_text both walk the text line by line through
 * for_each_line. Export drops blank lines through append_lines; import sends each kept line to
 * whichever part the last section line chose. read_text_file limits memory by the file's reported
 * size and again while it reads, then requires UTF-8; write_text_file hands the whole replacement
 * to replace_file.
 */
#include "config/config_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/file_io.h"
#include "platform/files/errno_text.h"
#include "platform/files/unique_fd.h"
#include "platform/text/utf8.h"

namespace config {
namespace {

constexpr std::string_view WHITESPACE = " \t\n\v\f\r";

// An all-whitespace line gives an empty view; otherwise the length is the last non-space index
// minus the first plus one, so "  ab " gives "ab".
std::string_view trimmed(std::string_view line) {
    const auto first = line.find_first_not_of(WHITESPACE);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(WHITESPACE) - first + 1);
}

// Calls `each` with every line of `text`: split at line feeds, a carriage return ending a line
// dropped, a last line without a line feed counted.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
    // An empty text never calls `each`, and a text ending in a line feed gives no empty final
    // line, since the loop stops once nothing is left.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        each(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

void append_lines(std::string& out, std::string_view text) {
    for_each_line(text, [&](std::string_view line) {
        if (trimmed(line).empty()) return;
        out.append(line);
        out.push_back('\n');
    });
}

// Worded for reading, since only read_text_file reports system errors here.
std::string system_message(int error) {
    return platform::errno_text(error, platform::FileAccess::Read);
}

}  // namespace

std::string export_text(std::string_view settings, std::string_view midi) {
    std::string out;
    // The 24 spare bytes cover the 19 characters of the two section lines and their line feeds.
    out.reserve(CONFIG_HEADER.size() + settings.size() + midi.size() + 24);
    out.append(CONFIG_HEADER);
    out.append("\n[reglages]\n");
    append_lines(out, settings);
    out.append("[midi]\n");
    append_lines(out, midi);
    return out;
}

std::expected<ConfigParts, std::string> import_text(std::string_view text) {
    if (!text.starts_with(CONFIG_HEADER)) return std::unexpected(std::string(NOT_A_CONFIG));
    ConfigParts parts;
    std::string* section = &parts.settings;
    bool anything = false;
    // The header's whole line is skipped, so anything after the header on that line is ignored.
    bool first = true;
    for_each_line(text, [&](std::string_view line) {
        if (first) {
            first = false;
            return;
        }
        const std::string_view key = trimmed(line);
        if (key.empty()) return;
        // Section lines count too, so a file holding only "[midi]" is accepted and gives two empty
        // parts.
        anything = true;
        if (key == "[midi]") {
            section = &parts.midi;
        } else if (key == "[reglages]") {
            section = &parts.settings;
        } else {
            section->append(line);
            section->push_back('\n');
        }
    });
    if (!anything) return std::unexpected(std::string(EMPTY_CONFIG));
    return parts;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK keeps open from waiting on a pipe with no writer; a read that would then wait
    // fails with EAGAIN, which is reported as EIO.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(system_message(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_message(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(system_message(EISDIR));
    const std::string too_big = "fichier trop volumineux pour une configuration";
    // A size of zero is not taken as an empty file: such files are read, and the loop enforces the
    // limit.
    if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) > max_bytes) return std::unexpected(too_big);
    // Devices and pipes report no size: the read stops one byte past the limit.
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_message(errno == EAGAIN ? EIO : errno));
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) return std::unexpected(too_big);
    }
    // Checked on the whole text, so a multibyte character split across two chunks does not fail.
    if (!platform::is_utf8(text)) return std::unexpected(std::string("ce n'est pas un texte UTF-8"));
    return text;
}

std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text) {
    return replace_file(path, text);
}

}  // namespace config
