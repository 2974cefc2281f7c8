// Every file the program writes for the user, saved while the disk is full: the file already
// there stays byte for byte, no temporary file is left beside it, and a save that reports its
// failure says why in French.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/closing.h"
#include "app/configuration.h"
#include "app/midi_mapping.h"
#include "app/self_test.h"
#include "config/settings.h"
#include "config/temp_home.h"
#include "memory/memory.h"
#include "midi/map.h"
#include "midi/midi.h"
#include "platform/image/image.h"
#include "scan/cache.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

using test_support::FileSizeLimit;

// The size any file may reach while a save runs. Every case writes more than this, so each save
// fails partway.
constexpr rlim_t ROOM = 4096;

// A mapping of 320 bindings, well past ROOM once written.
std::string big_map() {
    std::string text;
    for (int channel = 0; channel < 16; ++channel) {
        // Each line is about 20 bytes, so the 320 lines come to several kilobytes.
        for (int number = 0; number < 20; ++number) text += fmt::format("Play(0)\t144\t{}\t{}\t0\n", channel, number);
    }
    return text;
}

// A picture of noise, which no format shrinks below ROOM.
platform::Image noise_picture() {
    platform::Image image{64, 64, {}};
    // A fixed seed makes the noise, and so the test, the same on every run.
    std::mt19937 random(5);
    for (std::size_t i = 0; i < 64 * 64; ++i) {
        image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                             static_cast<std::uint8_t>(random()), 255});
    }
    return image;
}

class FullDisk : public testing_support::TempHome {};

TEST_F(FullDisk, TheLimitMakesWritesFailAsOnAFullDisk) {
    const fs::path probe = home / "probe";
    // Writing exactly ROOM bytes must succeed. One byte more must then fail with EFBIG, as a write
    // past the size limit does.
    const FileSizeLimit limit(ROOM);
    ASSERT_TRUE(limit.ok());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string bytes(ROOM + 1, 'x');
    EXPECT_EQ(::write(fd, bytes.data(), ROOM), static_cast<ssize_t>(ROOM));
    // errno is cleared so that the check sees only this write's error.
    errno = 0;
    EXPECT_EQ(::write(fd, bytes.data(), 1), -1);
    EXPECT_EQ(errno, EFBIG);
    ::close(fd);
}

TEST_F(FullDisk, EverySaveLeavesTheOldFileWholeAndSaysWhy) {
    // The settings file's own content is a long list of settings; the others hold any bytes.
    std::string settings;
    // Lines are appended until the text is past ROOM, so rewriting the file in full cannot fit.
    for (int i = 0; settings.size() <= ROOM; ++i) settings += fmt::format("cle{}=valeur {}\n", i, i);
    // Old content past ROOM that also holds a byte outside plain text, so the byte-for-byte check
    // covers any bytes.
    const std::string old_bytes = std::string(ROOM + 100, 'a') + "\xff ancien\n";

    app::App app;
    app.midi.map = midi::parse_map(big_map());
    // Saving these 320 parsed bindings writes well past ROOM.
    ASSERT_EQ(app.midi.map.size(), 320u);

    struct Case {
        const char* name;
        fs::path path;
        std::string old;
        std::function<void()> save;
        std::optional<std::string> status;  // what the status line says, for saves that report
    };
    const fs::path user = home / "Documents";
    const Case cases[] = {
        {"settings write", settings_file(), settings,
         [&] {
             app.settings = config::Settings::open(settings_file());
             app.settings.write("fondu", "3");
             // Waiting until the settings are written makes the write happen while the limit is in
             // force, before file_write_failures is asked to report it.
             app.settings.wait_idle();
             app::file_write_failures(app);
         },
         "reglages.txt non enregistré : disque plein"},
        {"settings replaced", settings_file(), settings,
         [&] {
             app.settings = config::Settings::open(settings_file());
             app.settings.replace(big_map());
             app.settings.wait_idle();
             app::file_write_failures(app);
         },
         "reglages.txt non enregistré : disque plein"},
        {"configuration", user / "Ma configuration.quenzo", old_bytes,
         [&] {
             app::save_configuration(app, user / "Ma configuration.quenzo");
             app_test::exports_written(app);
         },
         "Configuration non enregistrée : disque plein"},
        {"mapping", user / "Mon contrôleur.quenzo-midi", old_bytes,
         [&] {
             app::save_mapping(app, user / "Mon contrôleur.quenzo-midi");
             app_test::exports_written(app);
         }, "Mapping non enregistré : disque plein"},
        {"midi.tsv", settings_dir() / "midi.tsv", old_bytes,
         [&] {
             app.midi.file = settings_dir() / "midi.tsv";
             app.midi.set_text(big_map());
             // Likewise, the mapping must be saved before the limit is lifted.
             app.midi.wait_saved();
             app::file_write_failures(app);
         },
         "midi.tsv non enregistré : disque plein"},
        {"analyses.tsv", settings_dir() / "analyses.tsv", old_bytes,
         [&] {
             memory::Memory memory;
             memory.path = settings_dir() / "analyses.tsv";
             for (int i = 0; i < 100; ++i) {
                 // A hundred entries with long paths take the analyses file past ROOM.
                 memory.insert(home / fmt::format("Musique/morceau numéro {}.mp3", i), memory::Memo{128.0, {}, 0.1, 3});
             }
             // This save has no status to check, only the file and its neighbours.
             memory.save();
         },
         {}},
        {"cache-dossier.tsv", settings_dir() / "cache-dossier.tsv", old_bytes,
         [&] { scan::store_cache(settings_dir() / "cache-dossier.tsv", std::string(2 * ROOM, 'c')); }, {}},
        {"screenshot", user / "capture.png", old_bytes,
         [&] {
             // The screenshot save returns its failure directly, so its error text is checked here
             // instead of the status line.
             const auto saved = app::save_screenshot(noise_picture(), user / "capture.png");
             ASSERT_FALSE(saved);
             EXPECT_EQ(saved.error(), "disque plein");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from emptied directories holding only the old file, and from a cleared
        // status, so nothing left by an earlier case can count.
        fs::remove_all(settings_dir());
        fs::remove_all(user);
        write_bytes(c.path, c.old);
        app.status.clear();
        {
            // The limit applies only inside this block and is lifted before the file is read back.
            const FileSizeLimit limit(ROOM);
            ASSERT_TRUE(limit.ok());
            c.save();
        }
        EXPECT_EQ(read_bytes(c.path), c.old);
        std::vector<fs::path> beside;
        for (const auto& entry : fs::directory_iterator(c.path.parent_path())) beside.push_back(entry.path().filename());
        // The directory must list only the target's name; any temporary file left behind would add
        // an entry.
        EXPECT_EQ(beside, std::vector<fs::path>{c.path.filename()}) << "no temporary file is left";
        if (c.status) {
            EXPECT_EQ(app.status, *c.status);
        }
    }
}

}  // namespace
