#pragma once
// Whole-file reads, and the one way the program writes a file for the user: crash-safe whole-file
// replacement (temporary file beside it, then rename). Not on the audio thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace config {

enum class ReadError {
    Missing,  // no file system entry at the path
    Failed,   // it exists but could not be read whole (a folder, no permission, an I/O error)
};

// Return: the file's bytes, unchanged.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path);

// Puts `text` in the file at `path`: writes it to a temporary file of its own beside the file (a
// hidden name, new at each call, so two writers of the same file, two running instances or two
// threads, never share one), makes it reach the disk, then renames it over the file and makes the
// rename reach the disk too. So the file holds its old content or one whole new text, never a
// part or a mix, even after a crash or a power loss; a full disk leaves it as it was. The file
// replaced is the one `path` finally names: a symbolic link stays a link and its target gets the
// text, the temporary file being made in the target's folder. The file keeps its permissions; a
// new one gets the usual ones. On any failure the file is left as it was and the temporary file
// is removed. Waits for the disk (a few milliseconds, more on a busy disk): never every frame.
// Return: nothing, or why the file could not be written, in French ("disque plein", "dossier
// introuvable", "c'est un dossier", …; platform::errno_text).
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text);

// Turns what a file holds now (absent: no file there) into what it is to hold, or says why it
// cannot, in French.
using Rewrite = std::function<std::expected<std::string, std::string>(const std::optional<std::string>& old)>;

// Makes the file's folder, with its missing parents, then replaces the file at `path` with
// `rewrite` of what it holds at this moment, as replace_file() does. Another program may change
// the file between two rewrites (a second running Quenzo, a hand edit): what it wrote is read
// here and handed to `rewrite`. Two rewrites of one file, from this program or another, never
// start from the same old text: each holds an exclusive lock on the file (flock) from its read to
// its rename, and one that waited reads the file that replaced the one it locked. A file made
// meanwhile where there was none is not waited for. Waits for the disk, and for another writer.
// Return: nothing, or why the file was left as it was, in French: the system's cause for a file
// that cannot be read (platform::errno_text) or written, or `rewrite`'s.
std::expected<void, std::string> rewrite_file(const std::filesystem::path& path, const Rewrite& rewrite);

// What a file of the DJ's (the settings, the MIDI map) is to hold, and where.
struct FileText {
    std::filesystem::path path;
    std::string text;
};

// Makes the file's folder, with its missing parents, then puts the text in the file with
// replace_file. Waits for the disk: LatestWriter<FileText> does it away from the frame.
// Return: as replace_file.
std::expected<void, std::string> write_file_text(const FileText& file);

// Why create_file() wrote nothing: something already had the name (`taken`), or another cause,
// in French as replace_file() says it.
struct NotCreated {
    bool taken = false;
    std::string reason;
};

// Puts `text` in a new file at `path` as replace_file() does (a temporary file of its own beside
// it, on the disk before it takes the name), but never over anything already there: a file, a
// folder or a link at `path`, even one made meanwhile by another writer, leaves nothing written
// and says `taken`. On any failure the temporary file is removed. Waits for the disk.
std::expected<void, NotCreated> create_file(const std::filesystem::path& path, std::string_view text);

// Whether `name` is one that replace_file() and create_file() give their temporary files beside a
// file named `target`: a dot, the target's name (shortened when very long), a dot, eight letters
// from a-z and 0-9, then ".tmp".
bool is_temporary_name(std::string_view name, std::string_view target);

}  // namespace config
