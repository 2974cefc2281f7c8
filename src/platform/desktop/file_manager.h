// Showing files to the user in the desktop's file manager: a folder opened with `xdg-open`, a
// file revealed (its folder opened with the file selected) through the file manager's D-Bus
// interface. The programs are started with their arguments given one by one, never through a
// shell; the caller never waits for them, and each ended child is reaped by a small detached
// thread, so none stays a zombie. Every failure is silent: the user simply sees no window.
// Main thread or any other; never the audio thread.
#pragma once

#include <filesystem>
#include <string>

namespace platform::desktop {

// Opens `folder` in the file manager ("xdg-open" with the path as its only argument).
void open_folder(const std::filesystem::path& folder);

// Shows `file` selected in its folder: org.freedesktop.FileManager1.ShowItems over the session bus
// (through "dbus-send"); when that call fails or cannot be made, opens the file's folder with
// `open_folder` instead.
void reveal_file(const std::filesystem::path& file);

// Return: the "file://" URI of `path` (made absolute against the current folder), every byte
// other than an unreserved character or "/" percent-encoded, so the URI holds no space, comma or
// quote.
std::string file_uri(const std::filesystem::path& path);

}  // namespace platform::desktop
