#pragma once
// The settings file "reglages.txt": lines of key=value in the settings folder
// (${XDG_CONFIG_HOME:-$HOME/.config}/Quenzo), held in memory. The file is read once, when the
// settings are opened; every read after that reads the copy held here, and every change updates
// the copy and hands the change to a writer thread of its own (LatestWriter). The writer makes
// each change in the file as it stands on the disk then, so that what another program (a second
// running Quenzo, a hand edit) wrote there meanwhile stays beside it: the keys this program wrote
// get its values, every other line is the file's. Changes that come while one is written go
// together in the next write, and the last one is on the disk once the writer is idle or the
// settings are gone. Settings: main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/file_io.h"
#include "config/latest_writer.h"

namespace config {

// Whether the self-test variable QUENZO_CAPTURE is set (any value): the settings file is then read
// but never written.
bool capture_mode();

// The settings file's path, whether or not it exists; absent when neither XDG_CONFIG_HOME nor HOME
// gives a folder. When the file is missing and the earlier folder "Ambrelle Quenzo" beside the
// settings folder holds one, it is copied over first (tried again at every call while that fails;
// the earlier file stays). Waits for the disk: at start-up, not in a frame.
std::optional<std::filesystem::path> settings_path();

// What this program changed in the settings file and has not yet written: the whole text, when
// it was replaced, then each key written since, in order, once each with its last value.
struct SettingsChange {
    std::filesystem::path file;
    std::optional<std::string> whole;
    std::vector<std::pair<std::string, std::string>> keys;

    // Takes in `newer`, made later: a whole text replaces everything before it.
    void fold(SettingsChange&& newer);
    // The text the file is to hold when it holds `old` now (absent: no file). Each key written
    // has its lines removed and one appended, as Settings::write does; text that is not UTF-8 is
    // repaired first, every line kept.
    [[nodiscard]] std::string applied_to(const std::optional<std::string>& old) const;
};

class Settings {
public:
    // No file: every key absent, and nothing is ever written.
    Settings();
    // Writes the change still waiting, if any (waits for the disk).
    ~Settings();
    Settings(Settings&&) noexcept;
    // The settings replaced write their change still waiting first (waits for the disk).
    Settings& operator=(Settings&&) noexcept;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Reads the file at `path` (settings_path(), absent: no file) once; waits for the disk. A
    // missing file gives no key; the first change creates it with its folder. A file that is there
    // but cannot be read whole (no read right, an I/O error, a folder in its place) gives no key
    // either, and is `unreadable`: nothing of this session is ever written over it. A file that is
    // not UTF-8 text gives no key until the first change, which writes it back repaired (each
    // invalid byte replaced by U+FFFD) with every line kept. In capture mode the file is read but
    // never written.
    static Settings open(std::optional<std::filesystem::path> path);

    // The value of the first line that starts with key + "=", unchanged; absent when there is no
    // such line.
    [[nodiscard]] std::optional<std::string> read(std::string_view key) const;

    // The path `write_path` wrote under `key`. A value written before paths were escaped is taken
    // as it stands when only that names an entry on disk (looked up on the disk: not every frame).
    // Absent as for read.
    [[nodiscard]] std::optional<std::filesystem::path> read_path(std::string_view key) const;

    // Removes every line of `key`, keeps all other lines in order and appends key=value as the last
    // line (no line feed after it), then hands the change over to be written: the file gets the
    // same change made to what it holds then. A key or value holding a line break, or that is not
    // UTF-8 text, is refused: the old value stays.
    void write(std::string_view key, std::string_view value);

    // A path as the value of `key`: any bytes, written escaped (platform::escape_bytes) so that a
    // name that is not UTF-8 or holds a line break reads back as the very same path.
    void write_path(std::string_view key, const std::filesystem::path& path);

    // The whole text held: the file as it was read, with this program's changes; empty without a
    // file, for a missing or an unreadable one, and for one that is not UTF-8 until its first
    // change.
    [[nodiscard]] std::string_view text() const { return not_utf8_ ? std::string_view() : text_; }

    // Replaces the whole text with `text`, unchanged, and hands it over to be written: the file
    // gets it whole, whatever it holds then. Text that is not UTF-8 is refused (return: false), and
    // the settings stay as they were.
    bool replace(std::string_view text);

    // The file was there but could not be read: it is never written over in this session.
    [[nodiscard]] bool unreadable() const { return unreadable_; }

    // The file is not UTF-8 text and no change has repaired it yet: every key reads absent.
    [[nodiscard]] bool not_utf8() const { return not_utf8_; }

    // The file changes are written to; absent: nothing is ever written (no settings folder,
    // capture mode, an unreadable file).
    [[nodiscard]] const std::optional<std::filesystem::path>& file() const { return file_; }

    // Whether every change handed over has reached the disk (or failed to).
    [[nodiscard]] bool idle() const;

    // Waits until every change handed over has been written: for the end of the program and for
    // tests, never in a frame.
    void wait_idle() const;

    // Why the last write failed, in French, once (LatestWriter::take_failure); absent otherwise.
    [[nodiscard]] std::optional<std::string> take_failure();

private:
    void keep(SettingsChange change);

    std::optional<std::filesystem::path> file_;
    std::string text_;
    bool unreadable_ = false;
    // text_ then holds the file repaired, kept for the first change and hidden until it.
    bool not_utf8_ = false;
    std::unique_ptr<LatestWriter<SettingsChange>> writer_;  // made at the first change
};

}  // namespace config
