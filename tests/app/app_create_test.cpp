/*
 * Builds the whole app on a fake audio host inside a temporary home, then checks what creation
 * decides. It covers whether an engine runs or its error is kept, the interface defaults and the
 * first mixer values applied at the first render, and first-run headphone routing: when it
 * happens, when it is saved and what happens when it is refused. It also checks how settings, the
 * analysis memory and the MIDI map are read, including unreadable files, which are never saved
 * over. The remaining tests cover the capture variable, removal of a killed save's temporary file,
 * the status for the start argument, and stopping the streams when the app is destroyed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "app/music_sources.h"
#include "app_fixture.h"
#include "config/file_io.h"
#include "config/temp_home.h"
#include "support/fake_audio_host.h"
#include "support/file_permissions.h"
#include "support/held_disk.h"
#include "support/refusing_host.h"

namespace {

using engine::Cmd;

// Each test builds its app on host, which has no device until add_default adds one; write_settings
// and settings go through settings_file() in the temporary home.
class AppCreate : public testing_support::TempHome {
protected:
    // A device of `channels` output channels, the system default output.
    std::shared_ptr<fake::FakeDevice> add_default(std::uint16_t channels, const char* name = "Carte") {
        // The device is registered and also named the system default output, so create picks it
        // with no saved setting.
        auto device = host.add(std::make_shared<fake::FakeDevice>(
            name, std::vector<platform::ConfigRange>{fake::range(channels, 44100, 48000)}));
        host.default_output_name = name;
        return device;
    }

    std::unique_ptr<app::App> create(const std::optional<std::filesystem::path>& argument = std::nullopt) {
        return app::App::create(frames.context, host, argument);
    }

    void write_settings(const std::string& text) { write_bytes(settings_file(), text); }
    // Gives nullopt while no settings file exists, which is how the tests check that nothing was
    // saved.
    std::optional<std::string> settings() const { return read_bytes(settings_file()); }

    app_test::Frames frames;
    fake::FakeHost host;
};

TEST_F(AppCreate, WithoutASoundDeviceRunsWithoutEngineAndKeepsTheReason) {
    auto app = create();
    EXPECT_FALSE(app->engine);
    ASSERT_TRUE(app->engine_error);
    EXPECT_FALSE(app->engine_error->empty());
    EXPECT_FALSE(app->deck_playing(0));
    // With no engine, audibility reports -1 for the deck.
    EXPECT_EQ(app->audibility(0), -1.0f);
    // Commands are dropped and frames still run.
    app->send(Cmd::Play{0, true});
    frames.frame(*app, true, true);
    EXPECT_FALSE(settings()) << "nothing saved";
}

TEST_F(AppCreate, StateAfterStartHasTheInterfaceDefaults) {
    add_default(2);
    auto app = create();
    ASSERT_TRUE(app->engine);
    EXPECT_FALSE(app->engine_error);
    EXPECT_EQ(app->crossfader, 0.0f);
    EXPECT_EQ(app->master, 0.9f);
    EXPECT_EQ(app->status, app::NO_SOURCE_HINT) << "no argument, no saved source, no default library";
    EXPECT_TRUE(app->filter_dirty);
    for (const app::Deck& deck : app->decks) {
        EXPECT_EQ(deck.volume, 0.85f);
        EXPECT_EQ(deck.pitch_range, 1u);
        EXPECT_EQ(deck.glide_secs, 4.0f);
        EXPECT_EQ(deck.beat_sent, 0.0f);
        EXPECT_TRUE(deck.geq_on);
    }
    EXPECT_EQ(app->memory.path, settings_dir() / "analyses.tsv");
    EXPECT_FALSE(app->capture);

    const platform::Image* logo = frames.textures->image("robot");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(std::max(logo->width, logo->height), 128u);
    EXPECT_EQ(app->logo.id, frames.textures->find("robot").id);

    // The analysis channel joins its two ends.
    EXPECT_FALSE(app->analysis_tx.send(app::AnalysisResult{1, 7, std::unexpected("x")}));
    auto got = app->analysis_rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->generation, 7u);
}

TEST_F(AppCreate, FirstEngineCommandsSetCrossfaderMasterAndDeckVolumes) {
    auto device = add_default(2);
    auto app = create();
    ASSERT_TRUE(app->engine);
    engine::Mixer& mixer = app->engine->mixer->mixer;
    // Commands queued during create reach the mixer only when the stream renders a block.
    EXPECT_EQ(mixer.crossfader, 0.5f) << "nothing applied before the first render";
    ASSERT_NE(device->last_stream(), nullptr);
    // 2 * 256 samples is 256 frames on this two-channel device, enough for one render to apply the
    // queued commands.
    device->last_stream()->output_block(2 * 256);
    EXPECT_EQ(mixer.crossfader, 0.0f);
    EXPECT_EQ(mixer.master, 0.9f);
    EXPECT_EQ(mixer.decks[0].volume, 0.85f);
    EXPECT_EQ(mixer.decks[1].volume, 0.85f);
}

// With four channels and no saved settings, the headphones go to the second pair of the master
// device (an empty cue name and cue_pair 1), and the whole routing is saved.
TEST_F(AppCreate, FirstStartOnFourChannelsRoutesAndSavesTheHeadphones) {
    add_default(4);
    auto app = create();
    ASSERT_TRUE(app->engine);
    EXPECT_EQ(app->engine->channels, 4u);
    ASSERT_TRUE(app->engine->config.cue);
    EXPECT_EQ(*app->engine->config.cue, "") << "a pair of the master device";
    EXPECT_EQ(app->engine->config.cue_pair, 1u);
    app->settings.wait_idle();
    EXPECT_EQ(settings(),
              "son_sortie=\nson_paire=0\ncasque=meme\ncasque_paire=1\nentree=aucune\nentree_canal=0\nentree_stereo=0");
}

// Two channels leave no second pair for headphones, so nothing is routed and no settings file is
// written.
TEST_F(AppCreate, FirstStartOnTwoChannelsSavesNothing) {
    add_default(2);
    auto app = create();
    ASSERT_TRUE(app->engine);
    EXPECT_FALSE(app->engine->config.cue);
    EXPECT_FALSE(settings());
}

// Any saved settings file turns off first-run routing, even on four channels, and the file is left
// exactly as written.
TEST_F(AppCreate, SavedConfigurationIsNeverReroutedWhateverTheChannels) {
    add_default(4);
    const std::string saved = "son_sortie=\nson_paire=1\ncasque=aucun";
    write_settings(saved);
    auto app = create();
    ASSERT_TRUE(app->engine);
    EXPECT_FALSE(app->engine->config.cue);
    EXPECT_EQ(app->engine->config.output_pair, 1u) << "the saved master pair is used";
    EXPECT_EQ(settings(), saved);
}

// The saved output cannot be used, so the engine falls back to the default device and the status
// gives the reason. The file still counts as saved, so no routing is tried and its text stays
// unchanged.
TEST_F(AppCreate, UnusableSavedConfigurationFallsBackToTheDefaultAndSaysWhy) {
    add_default(4);
    write_settings("son_sortie=Fake:Partie");
    auto app = create();
    ASSERT_TRUE(app->engine);
    EXPECT_NE(app->engine->status.find(" — réglages son inutilisables : "), std::string::npos) << app->engine->status;
    EXPECT_FALSE(app->engine->config.cue) << "a saved configuration exists: no first-run routing";
    EXPECT_EQ(settings(), "son_sortie=Fake:Partie");
}

// A device layer whose default output answers only `outputs_left` times, then is gone.
struct VanishingHost final : platform::AudioHost {
    fake::FakeHost inner;
    int outputs_left = 1;
    std::expected<std::vector<platform::DeviceHandle>, std::string> devices() override { return inner.devices(); }
    platform::DeviceHandle default_output() override {
        // The post-decrement compares the old value: with 1, only the first call gets the device
        // and every later call gets nullptr.
        return outputs_left-- > 0 ? inner.default_output() : nullptr;
    }
    platform::DeviceHandle default_input() override { return inner.default_input(); }
    platform::DeviceHandle find(const platform::DeviceId& id) override { return inner.find(id); }
};

// The start uses the single answer; the routing step that follows finds no default output, so it
// gives up, cue stays unset and nothing is saved.
TEST_F(AppCreate, RefusedFirstRunRoutingSavesNothingAndKeepsTheEngine) {
    VanishingHost vanishing;
    vanishing.inner.add(std::make_shared<fake::FakeDevice>(
        "Carte", std::vector<platform::ConfigRange>{fake::range(4, 44100, 48000)}));
    vanishing.inner.default_output_name = "Carte";
    auto app = app::App::create(frames.context, vanishing, std::nullopt);
    ASSERT_TRUE(app->engine) << "the start itself worked";
    EXPECT_FALSE(app->engine_error);
    EXPECT_FALSE(app->engine->config.cue);
    EXPECT_FALSE(settings()) << "tried again at the next start";
    frames.frame(*app);
}

// The refused routing stopped every stream; the engine plays again on the configuration that
// worked, and nothing is saved so the routing is tried again next start.
TEST_F(AppCreate, FailedFirstRunRoutingPlaysAgainOnTheWorkingConfiguration) {
    auto card = add_default(4);
    support::RefusingHost refusing(host, 2);  // the routed master stream
    auto app = app::App::create(frames.context, refusing, std::nullopt);
    ASSERT_TRUE(app->engine);
    // Three output builds: the start, the refused routed master, and the start's configuration
    // built again.
    EXPECT_EQ(refusing.output_builds(), 3u);
    EXPECT_FALSE(app->engine->config.cue);
    ASSERT_EQ(app->engine->streams.size(), 1u);
    fake::FakeStream* stream = card->last_stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->log->started);
    EXPECT_EQ(stream->log->config.channels, 4u);
    // The status reads as device name, channel pair and rate.
    EXPECT_EQ(app->engine->status, "Carte 1-2 · 44100 Hz");
    EXPECT_FALSE(settings());
}

TEST_F(AppCreate, EngineThatCannotStartGivesItsMessage) {
    auto device = add_default(2);
    device->start_error = "refusé";
    auto app = create();
    EXPECT_FALSE(app->engine);
    ASSERT_TRUE(app->engine_error);
    EXPECT_NE(app->engine_error->find("refusé"), std::string::npos) << *app->engine_error;
    EXPECT_FALSE(settings());
}

// A settings file's text and the three values creation must read from it.
struct SettingsCase {
    const char* file;
    bool pitch_up_faster;
    float fade_secs;
    recorder::Format format;
};

class AppSettings : public AppCreate, public testing::WithParamInterface<SettingsCase> {};

TEST_P(AppSettings, HeldSettingsAreReadAtStart) {
    const auto& c = GetParam();
    write_settings(c.file);
    auto app = create();
    EXPECT_EQ(app->pitch_up_faster, c.pitch_up_faster);
    EXPECT_FLOAT_EQ(app->fade_secs, c.fade_secs);
    EXPECT_EQ(app->rec_format, c.format);
}

using recorder::Format;
// An empty file gives the defaults. A trailing space after haut_plus, a fondu that is not a number
// and an upper-case WAV48 also fall back to the defaults, so the values must match exactly.
// bas_plus reads as false and an empty fondu as 0.
INSTANTIATE_TEST_SUITE_P(Cases, AppSettings,
                         testing::Values(SettingsCase{"", false, 0, Format::Wav44},
                                         SettingsCase{"midi_pitch=haut_plus\nfondu=3.5\nenregistrement=wav48", true,
                                                      3.5f, Format::Wav48},
                                         SettingsCase{"midi_pitch=haut_plus \nfondu=abc\nenregistrement=WAV48", false,
                                                      0, Format::Wav44},
                                         SettingsCase{"midi_pitch=bas_plus\nfondu=\nenregistrement=mp3", false, 0,
                                                      Format::Mp3},
                                         SettingsCase{"fondu=10\nenregistrement=wav44", false, 10, Format::Wav44}));

TEST_F(AppCreate, SelfTestVariableKeepsTheMemoryOffDiskAndStartsTheCapture) {
    ::setenv("QUENZO_CAPTURE", (home / "shot.png").c_str(), 1);
    // Taken before create, so started >= before shows that the capture clock starts during create.
    const auto before = std::chrono::steady_clock::now();
    auto app = create();
    ::unsetenv("QUENZO_CAPTURE");
    ASSERT_TRUE(app->capture);
    EXPECT_EQ(app->capture->path, (home / "shot.png").string());
    EXPECT_GE(app->capture->started, before);
    EXPECT_FALSE(app->memory.path);
    EXPECT_FALSE(app->midi.file);
}

TEST_F(AppCreate, TheMidiMapIsReadFromBesideTheSettingsExceptUnderTheSelfTest) {
    write_bytes(settings_dir() / "midi.tsv", "Crossfader\t176\t0\t7\t0\n");
    auto app = create();
    EXPECT_EQ(app->midi.file, settings_dir() / "midi.tsv");
    ASSERT_EQ(app->midi.map.size(), 1u);
    EXPECT_EQ(app->midi.map[0].action, midi::Action(midi::Action::Crossfader));

    ::setenv("QUENZO_CAPTURE", (home / "shot.png").c_str(), 1);
    auto capturing = create();
    ::unsetenv("QUENZO_CAPTURE");
    EXPECT_TRUE(capturing->midi.map.empty()) << "the map is not read";
}

// A settings, memory or map file that is there but cannot be read is never saved over; the DJ is
// told once, in front of what the start shows.
TEST_F(AppCreate, FilesThatCannotBeReadAreSaidOnceAndNeverSavedOver) {
    const std::string settings_note = "reglages.txt illisible : les réglages de cette séance ne seront pas enregistrés";
    const std::string memory_note = "analyses.tsv illisible : les analyses de cette séance ne seront pas enregistrées";
    const std::string midi_note = "midi.tsv illisible : le mapping MIDI de cette séance ne sera pas enregistré";
    struct Case {
        const char* name;
        bool settings_locked, memory_locked, midi_locked;
        std::string said;
    };
    // Each note ends with " ; " and they come in the order settings, memory, MIDI map, ahead of
    // the no-source hint.
    const Case cases[] = {
        {"the settings", true, false, false, settings_note + " ; "},
        {"the analysis memory", false, true, false, memory_note + " ; "},
        {"the MIDI map", false, false, true, midi_note + " ; "},
        {"all three", true, true, true, settings_note + " ; " + memory_note + " ; " + midi_note + " ; "},
        {"none", false, false, false, ""},
    };
    const std::string settings_text = "fondu=6\nmidi_pitch=haut_plus";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three files and their modes are written again in each case, so no case depends on
        // what the one before left.
        write_bytes(settings_file(), settings_text);
        write_bytes(settings_dir() / "analyses.tsv", "/m/a.mp3\t10\t120.000000\t0.100000\t1\t\t\t\t\n");
        write_bytes(settings_dir() / "midi.tsv", "Crossfader\t176\t0\t7\t0\n");
        // Mode 0 leaves the owner no read access; 0600 restores it.
        ASSERT_EQ(::chmod(settings_file().c_str(), c.settings_locked ? 0 : 0600), 0);
        ASSERT_EQ(::chmod((settings_dir() / "analyses.tsv").c_str(), c.memory_locked ? 0 : 0600), 0);
        ASSERT_EQ(::chmod((settings_dir() / "midi.tsv").c_str(), c.midi_locked ? 0 : 0600), 0);
        {
            const test_support::FilePermissionsHold hold;
            ASSERT_TRUE(hold.ok());
            auto app = create();
            EXPECT_EQ(app->status, c.said + app::NO_SOURCE_HINT);
            EXPECT_EQ(app->settings.unreadable(), c.settings_locked);
            EXPECT_EQ(app->fade_secs, c.settings_locked ? 0.0f : 6.0f) << "an unreadable file gives the defaults";
            EXPECT_EQ(app->memory.path.has_value(), !c.memory_locked);
            EXPECT_EQ(app->midi.file.has_value(), !c.midi_locked);
            // A change of this session, kept at the end unless its file could not be read.
            app->settings.write("fondu", "3");
        }
        // Read access is restored so the test can read what the session left.
        ASSERT_EQ(::chmod(settings_file().c_str(), 0600), 0);
        // An unreadable file keeps its original text. Otherwise the written key moves to the end:
        // "fondu=6\nmidi_pitch=haut_plus" becomes "midi_pitch=haut_plus\nfondu=3".
        EXPECT_EQ(settings(), c.settings_locked ? settings_text : "midi_pitch=haut_plus\nfondu=3");
    }
}

// A save cut short by a kill leaves its temporary file beside the memory; the next start removes
// it, and nothing else of the folder.
TEST_F(AppCreate, TheTemporaryFileOfASaveCutShortGoesAtTheNextStart) {
    const std::string before = "/m/a.mp3\t10\t120.000000\t0.100000\t1\t\t\t\t\n";
    write_bytes(settings_dir() / "analyses.tsv", before);
    // Two other .tmp files that belong to something else; the start must leave both.
    write_bytes(settings_dir() / ".photo.jpg.abcd1234.tmp", "à quelqu'un d'autre");
    write_bytes(settings_dir() / "notes.tmp", "à quelqu'un d'autre");
    const std::set<std::string> names = test_support::names_in(settings_dir());
    // A program saving the memory, killed while its text goes to the disk.
    const pid_t saving = ::fork();
    ASSERT_GE(saving, 0);
    if (saving == 0) {
        support::HeldDisk disk;
        (void)config::replace_file(settings_dir() / "analyses.tsv", std::string(1 << 20, 'x'));
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms, for at most 10 s, until the folder listing changes.
    while (test_support::names_in(settings_dir()) == names && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(saving, SIGKILL);
    ::waitpid(saving, nullptr, 0);
    // Exactly one new name: the temporary file of the save that was killed.
    ASSERT_EQ(test_support::names_in(settings_dir()).size(), names.size() + 1) << "the killed save left its file";

    auto app = create();
    // After the start the listing is the one from before, with both other .tmp files kept, and the
    // memory still holds its earlier text.
    EXPECT_EQ(test_support::names_in(settings_dir()), names);
    EXPECT_EQ(read_bytes(settings_dir() / "analyses.tsv"), before);
}

TEST_F(AppCreate, AnExistingArgumentIsTheSourceAndNoHintIsShown) {
    std::filesystem::create_directories(home / "Musique");
    EXPECT_EQ(create(home / "Musique")->status, "Scan de " + (home / "Musique").string() + "…");
    // The next create must not find this folder as a saved source, or it would scan it instead of
    // showing the hint.
    std::filesystem::remove(settings_file());  // opening the folder made it the saved source
    // A missing argument gives a not-found message, then the usual hint.
    EXPECT_EQ(create(home / "absent")->status,
              "introuvable : " + (home / "absent").string() + " ; " + app::NO_SOURCE_HINT);
}

TEST_F(AppCreate, DestroyingTheAppStopsTheEngineStreams) {
    auto device = add_default(2);
    auto app = create();
    ASSERT_NE(device->last_stream(), nullptr);
    // Destroying the app releases its stream, so the device no longer reports a last stream.
    app.reset();
    EXPECT_EQ(device->last_stream(), nullptr);
}

}  // namespace
