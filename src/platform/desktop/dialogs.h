#pragma once
// The desktop's file dialogs: choose a file to open, a file to save, or a folder.
//
// On the desktop they are the `zenity` program (`kdialog` when zenity is not installed), run as a
// child with separate arguments. A dialog is modal: the call blocks the calling thread, the frame
// included, until the user answers. Tests put a fake behind the same interface. Main thread.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

// The one kind of file a dialog offers, e.g. {"Bibliothèque iTunes", {"xml"}}. Extensions are
// given without their dot and match in lower or upper case.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    std::string title;                            // empty: the dialog's own title
    std::optional<FileFilter> filter;             // open and save dialogs
    std::string suggested_name;                   // save dialogs: the file name proposed
    // The folder the dialog opens in, or the nearest existing one above it; absent (or when none
    // of it exists): the home folder.
    std::optional<std::filesystem::path> folder;
};

// The chosen path, or nothing when the user cancelled (or chose nothing); the error is the French
// reason no dialog could be shown or it failed, for the status line.
using DialogChoice = std::expected<std::optional<std::filesystem::path>, std::string>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // An existing file, within the filter.
    virtual DialogChoice open_file(const DialogOptions& options) = 0;
    // A file name to write; the dialog asks before a chosen existing file is replaced.
    virtual DialogChoice save_file(const DialogOptions& options) = 0;
    // An existing folder.
    virtual DialogChoice choose_folder(const DialogOptions& options) = 0;
};

// The error when neither dialog program is installed.
inline constexpr const char* NO_DIALOG_PROGRAM =
    "Pas de fenêtre de choix de fichier : installe zenity (ou kdialog).";

// The desktop's dialogs, looking for zenity, then kdialog, in the folders of `search_path` (a
// PATH-style list) at each call.
std::unique_ptr<Dialogs> desktop_dialogs(std::string search_path);

// The same over the environment's PATH.
std::unique_ptr<Dialogs> desktop_dialogs();

}  // namespace platform::desktop
