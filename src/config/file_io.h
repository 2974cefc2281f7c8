#pragma once
// Whole-file reads, and the one way the program writes a file for the user: crash-safe whole-file
// replacement (temporary file beside it, then rename). Not on the audio thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace config {

enum class ReadError {
    Missing,  // no file system entry at the path
    Failed,   // it exists but could not be read whole (a folder, no permission, an I/O error)
};

// Return: the file's bytes, unchanged.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path);

// Puts `text` in the file at `path`: writes it to a temporary file named like `temp`'s file name,
// then renames that over the file, so the file holds either its old content or the whole new text,
// never a part (a full disk leaves it as it was). The file replaced is the one `path` finally
// names: a symbolic link stays a link and its target gets the text, the temporary file being made
// in the target's folder. The file keeps its permissions; a new one gets the usual ones. With
// `durable`, the data reaches the disk before the rename, and the rename before the return.
// Whatever has the temporary name already (a file left by an earlier run, a link) is removed
// first, never written through; a folder there makes the save fail. On any failure the file is
// left as it was and the temporary file is removed.
// Return: nothing, or why the file could not be written, in French ("disque plein", "dossier
// introuvable", "c'est un dossier", …; platform::errno_text).
std::expected<void, std::string> replace_file(const std::filesystem::path& path, const std::filesystem::path& temp,
                                              std::string_view text, bool durable);

}  // namespace config
