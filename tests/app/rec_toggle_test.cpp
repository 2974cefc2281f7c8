#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>
#include <thread>

#include "app/app.h"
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
    explicit RenderThread(const engine::Engine& engine) : thread_([this, mixer = engine.mixer] {
        std::vector<float> out(512);
        while (!stop_) {
            {
                std::lock_guard lock(mixer->lock);
                mixer->mixer.render(out, 2);
            }
            std::this_thread::sleep_for(2ms);
        }
    }) {}
    ~RenderThread() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class RecToggle : public testing_support::TempHome {
protected:
    std::filesystem::path default_folder() const { return home / "Music" / "Quenzo"; }
};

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
    app.rec_message = app::RecMessage{"ancien", std::nullopt};
    RenderThread render(*app.engine);

    app.rec_toggle();
    ASSERT_TRUE(app.recording);
    EXPECT_FALSE(app.rec_message) << "a new recording clears the last message";
    const auto path = app.recording->path;
    EXPECT_EQ(path.parent_path(), default_folder());
    EXPECT_EQ(path.extension(), ".wav");
    std::this_thread::sleep_for(100ms);

    app.rec_toggle();
    EXPECT_FALSE(app.recording);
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
    write_bytes(home / "Music", "a file where the folder should be");
    app::App app;
    app.engine = engine::Engine::create();
    app.rec_toggle();
    EXPECT_FALSE(app.recording);
    ASSERT_TRUE(app.rec_message);
    EXPECT_EQ(app.rec_message->text.rfind("Enregistrement impossible : dossier d'enregistrement : ", 0), 0u)
        << app.rec_message->text;
    EXPECT_FALSE(app.rec_message->path);
}

TEST_F(RecToggle, SavedFolderIsUsedOnlyWhenItIsADirectory) {
    EXPECT_EQ(app::rec_dir(), default_folder());
    const auto mine = home / "Enregistrements";
    std::filesystem::create_directories(mine);
    write_bytes(settings_file(), "dossier_enregistrements=" + mine.string());
    EXPECT_EQ(app::rec_dir(), mine);
    write_bytes(settings_file(), "dossier_enregistrements=" + (home / "parti").string());
    EXPECT_EQ(app::rec_dir(), default_folder()) << "a folder that no longer exists";
    write_bytes(home / "fichier", "x");
    write_bytes(settings_file(), "dossier_enregistrements=" + (home / "fichier").string());
    EXPECT_EQ(app::rec_dir(), default_folder()) << "a file is not a folder";
}

TEST_F(RecToggle, ClosingWhileRecordingLeavesACompleteFile) {
    std::filesystem::path path;
    {
        auto app = std::make_unique<app::App>();
        app->engine = engine::Engine::create();
        RenderThread render(*app->engine);
        app->rec_toggle();
        ASSERT_TRUE(app->recording);
        path = app->recording->path;
        std::this_thread::sleep_for(100ms);
        const auto before = std::chrono::steady_clock::now();
        app.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms) << "the render let go of the ring at once";
    }
    std::string why;
    const auto wav = recorder_test::read_wav(path, &why);
    ASSERT_TRUE(wav) << why;
    EXPECT_GT(wav->frames(), 0u);
}

}  // namespace
