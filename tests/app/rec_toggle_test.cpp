/*
 * Tests starting and stopping a recording with App::rec_toggle, the frame step recording_ended
 * that finishes a stopped recording and reports it, the choice of folder by rec_dir, and the texts
 * built by rec_result_message. The fixture's tests run in a temporary home. A RenderThread stands
 * in for the audio device and pulls the mixer, so commands take effect and an attached recorder is
 * fed. A stop only starts finishing the file: recording_ended must run until app.finishing clears,
 * and only then does rec_message hold the final text and path. HeldCopy delays the copy that
 * brings back a file whose folder vanished, and a child process with a file-size limit stands for
 * a full disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>
#include <thread>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/app.h"
#include "app/frame_steps.h"
#include "app/rec_dir.h"
#include "config/temp_home.h"
#include "engine/engine.h"
#include "recorder/wav_reader.h"

namespace {

using namespace std::chrono_literals;

// Renders the engine's mixer in blocks of 256 frames, as a device would, until stopped; it keeps
// the mixer alive past the engine, as a device stream's callback does.
class RenderThread {
public:
    // The buffer of 512 floats is 256 stereo frames. The mixer's lock is held only for each block,
    // between the sleeps, so other users of the mixer can take it in between.
    explicit RenderThread(const engine::Engine& engine) : thread_([this, mixer = engine.mixer] {
        std::vector<float> out(512);
        while (!stop_) {
            {
                std::lock_guard lock(mixer->lock);
                mixer->mixer.render(out, 2);
            }
            // Counts finished blocks, which is what took_the_commands_sent waits on.
            blocks_.fetch_add(1);
            std::this_thread::sleep_for(2ms);
        }
    }) {}
    // Stops and joins before the members go, so the thread never runs on a destroyed object.
    ~RenderThread() {
        stop_ = true;
        thread_.join();
    }

    // Waits until two more blocks are rendered: the second began after this call, so it took
    // every command sent before it (a recorder attached is fed). A busy machine starves the
    // thread but does not stop it. Return: false after 30 s without them.
    bool took_the_commands_sent() const {
        const auto from = blocks_.load();
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (blocks_.load() < from + 2) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> blocks_{0};
    std::thread thread_;
};

class RecToggle : public testing_support::TempHome {
protected:
    // The folder the tests expect when no usable folder is saved in the settings.
    std::filesystem::path default_folder() const { return home / "Music" / "Quenzo"; }
};

// Runs the frame's recording step until a stopped recording's file is finished and reported, as
// the frames after a stop do. Return: false when it is still being finished after 20 s.
bool finished_and_reported(app::App& app) {
    // Polls every 10 ms and gives up after 20 s.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        app::recording_ended(app);
        if (!app.finishing) return true;
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Without an engine the toggle does nothing, and it does not even make the default folder.
TEST_F(RecToggle, WithoutEngineNothingHappens) {
    app::App app;
    app.rec_toggle();
    EXPECT_FALSE(app.recording);
    EXPECT_FALSE(app.rec_message);
    EXPECT_FALSE(std::filesystem::exists(default_folder()));
}

TEST_F(RecToggle, StartThenStopWritesAFileAndReportsItsName) {
    app::App app;
    app.engine = engine::Engine::create();
    // A message from an earlier recording, so the test can check that starting clears it.
    app.rec_message = app::RecMessage{"ancien", std::nullopt};
    RenderThread render(*app.engine);

    app.rec_toggle();
    ASSERT_TRUE(app.recording);
    EXPECT_FALSE(app.rec_message) << "a new recording clears the last message";
    const auto path = app.recording->path;
    EXPECT_EQ(path.parent_path(), default_folder());
    EXPECT_EQ(path.extension(), ".wav");
    // Waits until the recorder has been fed before stopping, so the file has frames.
    ASSERT_TRUE(render.took_the_commands_sent()) << "the render thread never ran";

    app.rec_toggle();
    EXPECT_FALSE(app.recording);
    ASSERT_TRUE(finished_and_reported(app));
    ASSERT_TRUE(app.rec_message);
    EXPECT_EQ(app.rec_message->text, "Enregistré : " + path.filename().string());
    EXPECT_EQ(app.rec_message->path, path);
    std::string why;
    const auto wav = recorder_test::read_wav(path, &why);
    ASSERT_TRUE(wav) << why;
    EXPECT_EQ(wav->rate, 44100u);
    EXPECT_GT(wav->frames(), 0u) << "the render fed the ring";
}

TEST_F(RecToggle, FolderThatCannotBeMadeLeavesNoRecording) {
    // A plain file named Music stands where a folder must be made, so making the recordings folder
    // fails.
    write_bytes(home / "Music", "a file where the folder should be");
    app::App app;
    app.engine = engine::Engine::create();
    app.rec_toggle();
    EXPECT_FALSE(app.recording);
    ASSERT_TRUE(app.rec_message);
    // rfind at position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(app.rec_message->text.rfind("Enregistrement impossible : dossier d'enregistrement : ", 0), 0u)
        << app.rec_message->text;
    EXPECT_FALSE(app.rec_message->path);
}

TEST_F(RecToggle, SavedFolderIsUsedOnlyWhenItIsADirectory) {
    // No saved folder, a folder that exists, one that is gone, and a path to a file: only the
    // existing folder replaces the default.
    EXPECT_EQ(app::rec_dir(config::Settings::open(settings_file())), default_folder());
    const auto mine = home / "Enregistrements";
    std::filesystem::create_directories(mine);
    write_bytes(settings_file(), "dossier_enregistrements=" + mine.string());
    EXPECT_EQ(app::rec_dir(config::Settings::open(settings_file())), mine);
    write_bytes(settings_file(), "dossier_enregistrements=" + (home / "parti").string());
    EXPECT_EQ(app::rec_dir(config::Settings::open(settings_file())), default_folder()) << "a folder that no longer exists";
    write_bytes(home / "fichier", "x");
    write_bytes(settings_file(), "dossier_enregistrements=" + (home / "fichier").string());
    EXPECT_EQ(app::rec_dir(config::Settings::open(settings_file())), default_folder()) << "a file is not a folder";
}

// The App is destroyed while recording, with the render thread still running, since render
// outlives the reset inside the block.
TEST_F(RecToggle, ClosingWhileRecordingLeavesACompleteFile) {
    std::filesystem::path path;
    {
        auto app = std::make_unique<app::App>();
        app->engine = engine::Engine::create();
        RenderThread render(*app->engine);
        app->rec_toggle();
        ASSERT_TRUE(app->recording);
        path = app->recording->path;
        ASSERT_TRUE(render.took_the_commands_sent()) << "the render thread never ran";
        const auto before = std::chrono::steady_clock::now();
        // Destroying the App must finish the file quickly, within 900 ms, even though the render
        // thread is still running.
        app.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms) << "the render let go of the ring at once";
    }
    std::string why;
    const auto wav = recorder_test::read_wav(path, &why);
    ASSERT_TRUE(wav) << why;
    EXPECT_GT(wav->frames(), 0u);
}

// A copy that brings a recording back only once the test lets it (a long recording on a slow
// disk): until then it holds the writer at the end of the recording.
class HeldCopy {
public:
    recorder::CopyRange copy() {
        // Marks the copy as started and waits, waking every 5 ms, until open() or cancel. The
        // timed wait is there because cancel does not notify changed_, so the loop must check it
        // on its own. It then hands over to recorder::copy_range.
        return [this](int from, int to, std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& cancel) {
            {
                std::unique_lock hold(lock_);
                started_ = true;
                changed_.notify_all();
                while (!open_ && !cancel.load()) changed_.wait_for(hold, 5ms);
            }
            return recorder::copy_range(from, to, begin, end, cancel);
        };
    }
    // Lets a held copy and every later copy go through.
    void open() {
        std::lock_guard hold(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether a copy has started, waiting at most 20 s.
    bool started() {
        std::unique_lock hold(lock_);
        // The predicate form returns false when 20 s pass before any copy has started.
        return changed_.wait_for(hold, 20s, [&] { return started_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    bool started_ = false;
};

// The folder goes away while recording and bringing the file back is slow: the stop returns at
// once and says the file is being finished; no new recording starts meanwhile and the window may
// not close; once the copy is done the frame says where the file is, and it is whole.
TEST_F(RecToggle, StopWhileTheFileIsBroughtBackReturnsAtOnceAndReportsLater) {
    auto copy = std::make_shared<HeldCopy>();
    app::App app;
    app.engine = engine::Engine::create();
    app.rec_copy = copy->copy();
    RenderThread render(*app.engine);
    app.rec_toggle();
    ASSERT_TRUE(app.recording);
    const std::string name = app.recording->path.filename().string();
    // Removing the folder while recording makes the writer bring the file back, which goes through
    // the held copy.
    std::filesystem::remove_all(default_folder());
    ASSERT_TRUE(copy->started()) << "the writer began bringing the file back";

    // The stop runs on another thread, so a stop that waited for the held copy cannot hang the
    // test.
    auto stopped = std::async(std::launch::async, [&] { app.rec_toggle(); });
    const bool returned = stopped.wait_for(10s) == std::future_status::ready;
    // Releases the copy before failing, because the future from std::async waits for its task when
    // it is destroyed.
    if (!returned) copy->open();
    ASSERT_TRUE(returned) << "the stop waited for the copy";
    EXPECT_FALSE(app.recording);
    ASSERT_TRUE(app.rec_message);
    EXPECT_EQ(app.rec_message->text, "Finalisation de l'enregistrement : " + name + "…");
    EXPECT_FALSE(app.rec_message->path);
    // A second toggle during finishing must not start a new recording.
    app.rec_toggle();
    EXPECT_FALSE(app.recording) << "no new recording while the last file is being finished";
    // With the copy still held, one frame step leaves finishing set, so the window may not close.
    app::recording_ended(app);
    EXPECT_FALSE(app.may_close()) << "the file is not finished";

    // Releasing the copy lets the file be finished; the report then gives the full path and says
    // the folder was gone.
    copy->open();
    ASSERT_TRUE(finished_and_reported(app));
    ASSERT_TRUE(app.rec_message);
    const auto path = app.rec_message->path;
    ASSERT_TRUE(path);
    EXPECT_EQ(app.rec_message->text, "Enregistré : " + path->string() + " (le dossier avait disparu)");
    std::string why;
    const auto wav = recorder_test::read_wav(*path, &why);
    ASSERT_TRUE(wav) << why;
    EXPECT_GT(wav->frames(), 0u);
    EXPECT_TRUE(app.may_close());
}

// In a child process: a file-size limit stands for a disk that fills up while recording. The
// frame step ends the recording as soon as the writer has stopped, without a click.
int recording_on_a_disk_that_fills_up() {
    // SIGXFSZ is ignored so that writing past the limit fails the write instead of killing the
    // process. The limit is 2 << 20 bytes, that is 2 MiB. Each return from 2 to 7 names the check
    // that failed, and 0 means all passed.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{2 << 20, 2 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    testing_support::OwnHome home;
    app::App app;
    app.engine = engine::Engine::create();
    RenderThread render(*app.engine);
    app.rec_toggle();
    if (!app.recording) return 3;
    const auto path = app.recording->path;
    // 2 MiB of WAV hold 7.93 s of audio; the render runs faster than real time, unless a busy
    // machine starves it.
    const auto give_up = std::chrono::steady_clock::now() + 90s;
    // The recording must end by itself: recording_ended is called only as the frames would call
    // it, with no toggle.
    while (app.recording && std::chrono::steady_clock::now() < give_up) {
        app::recording_ended(app);
        std::this_thread::sleep_for(10ms);
    }
    if (app.recording) return 4;
    if (!app.rec_message || app.rec_message->path != path) return 5;
    // 7.93 s kept, rounded to the nearest second, is shown as 8 s.
    const std::string said = "Enregistrement arrêté (disque plein) : 8 s gardées dans " + path.filename().string();
    if (app.rec_message->text != said) {
        std::fprintf(stderr, "%s\n", app.rec_message->text.c_str());
        return 6;
    }
    const auto wav = recorder_test::read_wav(path);
    // The file fills the limit: (2097152 − 44 header bytes) / 6 bytes per frame = 349518 frames,
    // about 7.93 s at 44100 Hz.
    if (!wav || wav->frames() != ((2 << 20) - 44) / 6) return 7;
    return 0;
}

TEST(RecToggleDeathTest, ARecordingStoppedByAFullDiskEndsAtOnce) {
    // The threadsafe style starts the test binary afresh for the child, which suits a child that
    // runs threads. Exit code 0 means every check passed, and the empty pattern accepts any
    // stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(recording_on_a_disk_that_fills_up()), ::testing::ExitedWithCode(0), "");
}

TEST(RecResultMessage, SaysWhereTheMixIsAndWhatItHolds) {
    using Stop = recorder::Kept::Stop;
    const std::filesystem::path file = "/home/dj/Music/Quenzo/Quenzo 2025-03-07 21h05m09.wav";
    const std::string name = "Quenzo 2025-03-07 21h05m09.wav";
    struct Row {
        std::expected<recorder::Kept, std::string> finished;
        std::string text;
        bool revealable;
    };
    // Rows by case: plain, folder rescued, stopped by a full disk, stopped by a write error, and
    // two errors. A rescued file is named by its full path, otherwise by its file name. A stop
    // shows the kept time: 133.9 s rounds to 134 s, shown as 2 min 14 s; 59.99 s rounds to 60 s,
    // shown as 1 min 0 s; 3725 s is 1 h 2 min 5 s. An error gives only its text and nothing to
    // reveal.
    const Row rows[] = {
        {recorder::Kept{file, false, std::nullopt}, "Enregistré : " + name, true},
        {recorder::Kept{file, true, std::nullopt}, "Enregistré : " + file.string() + " (le dossier avait disparu)", true},
        {recorder::Kept{file, false, Stop{recorder::StopCause::DiskFull, "écriture : disque plein", 133.9}},
         "Enregistrement arrêté (disque plein) : 2 min 14 s gardées dans " + name, true},
        {recorder::Kept{file, false, Stop{recorder::StopCause::DiskFull, "écriture : disque plein", 59.99}},
         "Enregistrement arrêté (disque plein) : 1 min 0 s gardées dans " + name, true},
        {recorder::Kept{file, true, Stop{recorder::StopCause::WriteError, "écriture : erreur du disque", 3725}},
         "Enregistrement arrêté (écriture : erreur du disque) : 1 h 2 min 5 s gardées dans " + file.string(), true},
        {std::unexpected(std::string("non sauvegardé, dossier disparu (dossier introuvable)")),
         "Enregistrement : non sauvegardé, dossier disparu (dossier introuvable)", false},
        {std::unexpected(std::string("écriture : disque plein")),
         "Enregistrement : écriture : disque plein", false},
    };
    for (const auto& row : rows) {
        const auto message = app::rec_result_message(row.finished);
        EXPECT_EQ(message.text, row.text);
        // The path is given only when there is a file to show.
        EXPECT_EQ(message.path, row.revealable ? std::optional(file) : std::nullopt) << row.text;
    }
}

TEST(RecResultMessage, SaysWhereAMovedFileWentAndHowMuchAudioWasLost) {
    using Stop = recorder::Kept::Stop;
    const std::filesystem::path file = "/home/dj/Sets renommés/Quenzo 2025-03-07 21h05m09.wav";
    const std::string name = "Quenzo 2025-03-07 21h05m09.wav";
    // A kept file, moved or not, that lost `lost` seconds to a full ring.
    auto kept = [&](bool rescued, bool moved, double lost, std::optional<Stop> stop = std::nullopt) {
        recorder::Kept k{file, rescued, std::move(stop)};
        k.moved = moved;
        k.lost_seconds = lost;
        return k;
    };
    const struct {
        recorder::Kept finished;
        std::string text;
    } rows[] = {
        {kept(false, true, 0), "Enregistré : " + file.string() + " (déplacé pendant l'enregistrement)"},
        {kept(false, false, 9.46), "Enregistré : " + name + " · 9,5 s perdues"},
        {kept(false, false, 1.0 / 44100), "Enregistré : " + name + " · 0,1 s perdues"},
        {kept(false, false, 36.94), "Enregistré : " + name + " · 36,9 s perdues"},
        {kept(true, false, 2.03), "Enregistré : " + file.string() + " (le dossier avait disparu) · 2,0 s perdues"},
        {kept(false, true, 0.5), "Enregistré : " + file.string() + " (déplacé pendant l'enregistrement) · 0,5 s perdues"},
        {kept(false, false, 4.2, Stop{recorder::StopCause::DiskFull, "écriture : disque plein", 61}),
         "Enregistrement arrêté (disque plein) : 1 min 1 s gardées dans " + name + " · 4,2 s perdues"},
    };
    for (const auto& row : rows) {
        const auto message = app::rec_result_message(row.finished);
        EXPECT_EQ(message.text, row.text);
        EXPECT_EQ(message.path, file) << row.text;
    }
}

TEST(RecResultMessage, SaysTheKeptTimeToTheNearestSecond) {
    using Stop = recorder::Kept::Stop;
    const std::filesystem::path file = "/m/Quenzo 2025-03-07 21h05m09.wav";
    const struct {
        double seconds;
        const char* said;
    } rows[] = {
        {0.4, "0 s"},          {0.5, "1 s"},           {1.98, "2 s"},       {7.93, "8 s"},
        {59.49, "59 s"},       {59.5, "1 min 0 s"},    {133.9, "2 min 14 s"}, {3599.5, "1 h 0 min 0 s"},
        {3725.2, "1 h 2 min 5 s"},
    };
    for (const auto& row : rows) {
        const auto message = app::rec_result_message(
            recorder::Kept{file, false, Stop{recorder::StopCause::DiskFull, "écriture : disque plein", row.seconds}});
        EXPECT_EQ(message.text, fmt::format("Enregistrement arrêté (disque plein) : {} gardées dans {}", row.said,
                                            file.filename().string()))
            << row.seconds;
    }
}

}  // namespace
