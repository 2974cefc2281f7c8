#pragma once
// Configuration files (extension "quenzo"): one UTF-8 text that carries a whole set-up from one
// machine to another — the settings file's lines and the MIDI map's lines, each under its section.
//
//   # Quenzo — configuration
//   [reglages]
//   <every non-blank line of the settings file, unchanged>
//   [midi]
//   <every non-blank line of the mapping text>
//
// Neither part is looked into here. Pure text functions, any thread; the file functions block and
// belong to the main thread's menu actions.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view CONFIG_HEADER = "# Quenzo — configuration";
inline constexpr std::string_view CONFIG_EXTENSION = "quenzo";
inline constexpr std::string_view NOT_A_CONFIG = "ce n'est pas un fichier de configuration Quenzo";
inline constexpr std::string_view EMPTY_CONFIG = "le fichier ne contient ni réglages ni mapping MIDI";

// A configuration file is a few kilobytes; anything past this is not one, and is not read into
// memory on the interface's thread.
inline constexpr std::size_t CONFIG_MAX_BYTES = 1 << 20;

struct ConfigParts {
    std::string settings;  // settings-file text: one line per setting, each ended by a line feed
    std::string midi;      // mapping text: one line per binding, each ended by a line feed
};

// The configuration text of a settings text and a mapping text: the header, "[reglages]", the
// settings lines, "[midi]", the mapping lines, each followed by a line feed. Lines made only of
// whitespace are left out; the others keep their spaces; a carriage return ending a line is dropped.
std::string export_text(std::string_view settings, std::string_view midi);

// The two parts of a configuration text. The text must begin with the header (what follows it on
// the first line is not looked at). Lines after the first go to the current section, settings at
// first; a line reading exactly "[midi]" or "[reglages]" once trimmed switches section (either
// may come back and its lines add up); blank lines are dropped; the others are kept untrimmed,
// each with a line feed.
// Return: the parts; NOT_A_CONFIG without the header; EMPTY_CONFIG when nothing follows the header
// (not even a section line), since such a file would wipe every setting and binding.
std::expected<ConfigParts, std::string> import_text(std::string_view text);

// The whole file at `path` as UTF-8 text.
// Return: the text, or why it cannot serve as one: the system's cause in French (missing, no
// permission, a folder...: platform::errno_text), "fichier trop volumineux pour une
// configuration" past `max_bytes`, or "ce n'est pas un texte UTF-8".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes = CONFIG_MAX_BYTES);

// Writes `text` to `path` as replace_file does: a file there is replaced whole or left as it was.
// Return: nothing, or why not in French ("disque plein", "dossier introuvable", …).
std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace config
