// Track loading onto decks and bulk analysis, on real audio files made here, with an engine whose
// commands the test reads. Loader results are awaited by running frames until they land.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "analysis/fixtures.h"
#include "analysis/signals.h"
#include "app/frame_steps.h"
#include "app/loading.h"
#include "app_fixture.h"
#include "memory/memory.h"
#include "platform/image/picture_workers.h"
#include "support/hostile_files.h"

namespace {

namespace fs = std::filesystem;
using app_test::drain;
using app_test::only;
using app_test::set_playing;
using engine::Cmd;
using fixtures::q;
using fixtures::run;

// Every file written here uses this sample rate, and the frame checks below rest on it: 12 s of
// clicks is 12 × 44100 = 529200 frames, the one-second short track is 44100 frames, and a 0.5 s
// offset is a cue at 22050 frames.
constexpr std::uint32_t RATE = 44100;

// A mono signal as stereo.
std::vector<float> stereo(const std::vector<float>& mono) {
    std::vector<float> out;
    out.reserve(mono.size() * 2);
    // Each mono sample is written twice, left then right, so the output is exactly twice as long;
    // for example {0.1, -0.2} becomes {0.1, 0.1, -0.2, -0.2}.
    for (const float v : mono) out.insert(out.end(), {v, v});
    return out;
}

// Each test gets a fresh App wired to a spy engine and to its own analysis channel, while the
// audio files sit in the shared directory `*dir`, which every test of the suite reads.
class Loading : public fixtures::SuiteFiles<Loading> {
public:
    static bool make_files() {
        // Twelve seconds of clicks at 120 BPM: the tempo checks (120 ± 0.5) and the 12u * RATE
        // frame count come from these arguments.
        fixtures::write_wav16(*dir / "clicks.wav", RATE, 2, stereo(signals::clicks(120, 0.25, 12, RATE)));
        // One second long, against twenty for long.wav, so that a load of long.wav takes longer
        // than a load of short.wav.
        fixtures::write_wav16(*dir / "short.wav", RATE, 2, fixtures::stereo_tones(RATE, 1.0));
        fixtures::write_wav16(*dir / "long.wav", RATE, 2, fixtures::stereo_tones(RATE, 20.0));
        // 4000 equal bytes under an audio extension: nothing decodes from it, so this file drives
        // the failure paths of loading and of bulk analysis.
        fixtures::write_bytes(*dir / "garbage.mp3", std::vector<std::uint8_t>(4000, 0x5A));
        return true;
    }

    // A FLAC file with a 40 × 20 cover picture, made on first use.
    static bool make_cover_flac() {
        // The FLAC is built only once per directory, and later tests reuse it.
        if (fs::exists(*dir / "cover.flac")) return true;
        // Red 200 with 30 for green and blue, which is what the centre-pixel check in the
        // late-cover test looks for.
        fixtures::write_bytes(*dir / "cover.png", fixtures::png(40, 20, 200, 30, 30));
        // ffmpeg takes the audio of short.wav and stores the PNG unchanged as an attached picture;
        // the command's result is returned so that tests can ASSERT on it.
        return run("ffmpeg -y -i " + q(*dir / "short.wav") + " -i " + q(*dir / "cover.png") +
                   " -map 0 -map 1 -c:a flac -c:v copy -disposition:v attached_pic " + q(*dir / "cover.flac"));
    }


protected:
    void SetUp() override {
        // The base SetUp runs first, so the shared files exist before any test adds tracks.
        SuiteFiles::SetUp();
        // Loader threads send their results through this channel, and frames take them from the
        // App's receiving end.
        auto [tx, rx] = platform::channel<app::AnalysisResult>();
        app.analysis_tx = std::move(tx);
        app.analysis_rx = std::move(rx);
        // The memory file lives in this test's own temporary home, so saves never touch another
        // test's memory.
        app.memory.path = home / "analyses.tsv";
        // The engine goes into the App, but `spy.sent` keeps recording every command the App sends
        // to it.
        app.engine = std::move(spy.engine);
        app.library.emplace();
        frames.frame(app);  // the first frame's beat lengths
        // Whatever the first frame sent is discarded, so each test's command checks see only what
        // its own actions caused.
        drain(spy.sent);
    }

    // Adds a library track; `file` empty: no local file.
    std::size_t add_track(const std::string& file, const std::string& title = "Titre", const std::string& artist = "") {
        library::Track track;
        track.title = title;
        track.artist = artist;
        // An empty name leaves the path unset, which is how the bulk tests model a track with no
        // local file.
        if (!file.empty()) track.path = *dir / file;
        app.library->tracks.push_back(std::move(track));
        // The index of the new track, as load_into and `app.filtered` expect it.
        return app.library->tracks.size() - 1;
    }

    // Runs frames until `done` holds, for at most 20 s. Return: whether it held.
    bool frames_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // A frame runs before each check, so results that landed in the meantime are taken
            // before `done` is asked.
            frames.frame(app);
            if (done()) return true;
            // The short sleep leaves time to the loader threads between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // On a timeout the result is false; callers ASSERT on it, so a load that never lands fails
        // the test rather than hanging it.
        return false;
    }

    bool await_loaded(std::size_t deck) {
        // `loading` clears once a result of the deck's current load is taken, whether it succeeded
        // or failed, as the failed-decode test shows.
        return frames_until([&] { return !app.decks[deck].loading; });
    }

    test_support::TempDir home;
    app_test::Frames frames;
    app::App app;
    // Declared after `app`, it is still filled in before SetUp moves its engine into the App.
    app_test::SpyEngine spy = app_test::spy_engine();
};

TEST_F(Loading, ANewFileLandsAnalysedInTheEngineResetAndRemembered) {
    auto& deck = app.decks[0];
    // Every setting is moved off its default, so that the checks after landing show which ones a
    // load resets and which ones it keeps.
    deck.pitch = 0.04;
    deck.reverse = true;
    deck.sync = true;
    deck.loop_range = std::pair{1.0, 2.0};
    deck.loop_beats = 1.0;
    deck.loop_in = 3.0;
    deck.cue_point = 999;
    deck.keylock = true;
    deck.pitch_range = 2;
    deck.error = "ancienne erreur";

    app.load_into(0, add_track("clicks.wav", "Clics", "Métronome"), frames.context, false);
    EXPECT_TRUE(deck.loading);
    EXPECT_FALSE(deck.error);
    EXPECT_EQ(deck.title, "Clics");
    EXPECT_EQ(deck.artist, "Métronome");
    EXPECT_EQ(deck.path, *dir / "clicks.wav");
    // The generation counts the loads started on the deck; from 0, this first load makes it 1.
    EXPECT_EQ(app.load_generation[0], 1u);
    EXPECT_TRUE(drain(spy.sent).empty()) << "the engine is untouched until the result lands";

    ASSERT_TRUE(await_loaded(0));
    ASSERT_TRUE(deck.loaded);
    ASSERT_TRUE(deck.loaded->bpm);
    EXPECT_NEAR(*deck.loaded->bpm, 120.0, 0.5);
    EXPECT_FALSE(deck.loaded->waveform.empty());
    // 12 s × 44100 = 529200 frames: the whole file was decoded.
    EXPECT_EQ(deck.loaded->audio->frames, 12u * RATE);
    EXPECT_FALSE(deck.error);

    const auto cmds = drain(spy.sent);
    // The result lands as Load, then Rate, Reverse and Loop in that order, which resets the
    // engine's side to match the deck's reset below.
    ASSERT_GE(cmds.size(), 4u);
    const auto* load = std::get_if<Cmd::Load>(&cmds[0].kind);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->deck, 0u);
    EXPECT_EQ(load->track, deck.loaded->audio) << "the engine and the deck share one decoded track";
    const auto* rate = std::get_if<Cmd::Rate>(&cmds[1].kind);
    const auto* reverse = std::get_if<Cmd::Reverse>(&cmds[2].kind);
    const auto* loop = std::get_if<Cmd::Loop>(&cmds[3].kind);
    ASSERT_TRUE(rate && reverse && loop);
    EXPECT_EQ(rate->rate, 1.0);
    EXPECT_FALSE(reverse->on);
    EXPECT_FALSE(loop->range);
    // No Play is sent, because the deck's autoplay was off.
    EXPECT_TRUE(only<Cmd::Play>(cmds).empty());

    EXPECT_EQ(deck.pitch, 0.0);
    EXPECT_FALSE(deck.reverse);
    EXPECT_FALSE(deck.sync);
    EXPECT_FALSE(deck.loop_range || deck.loop_beats || deck.loop_in);
    EXPECT_EQ(deck.cue_point, 0.0);
    EXPECT_TRUE(deck.keylock) << "key lock and pitch range stay";
    EXPECT_EQ(deck.pitch_range, 2u);

    app.memory_saver.wait_idle();  // the memory is written by its own thread
    const memory::Memory saved = memory::Memory::open(app.memory.path);
    const memory::Memo* memo = saved.get(*dir / "clicks.wav");
    ASSERT_NE(memo, nullptr) << "a newly analysed file is remembered and saved";
    EXPECT_EQ(memo->bpm, deck.loaded->bpm);
    EXPECT_NEAR(memo->offset, deck.loaded->offset, 1e-6) << "kept to six decimals";
    // A file analysed for the first time is stored with all four hot cues empty.
    EXPECT_EQ(memo->cues, (std::array<std::optional<double>, 4>{}));
}

TEST_F(Loading, RememberedFileTakesItsHotCuesAndSkipsDetection) {
    // Judging by the checks below, the fields are tempo 99.5, the four cues, offset 0.2 and key 5.
    const memory::Memo remembered{99.5, {1.5, std::nullopt, 3.0, std::nullopt}, 0.2, 5};
    app.memory.insert(*dir / "clicks.wav", remembered);
    // Cues filled with 7.0 show that load_into overwrites them straight away, before any frame
    // runs.
    app.decks[1].hot_cues = {7.0, 7.0, 7.0, 7.0};

    app.load_into(1, add_track("clicks.wav"), frames.context, false);
    EXPECT_EQ(app.decks[1].hot_cues, remembered.cues) << "the cues come with the file at once";
    ASSERT_TRUE(await_loaded(1));
    const auto& loaded = app.decks[1].loaded;
    ASSERT_TRUE(loaded);
    // clicks.wav really runs at 120 BPM, so reading the memo's 99.5 shows that detection did not
    // run.
    EXPECT_EQ(loaded->bpm, 99.5) << "no tempo detection";
    EXPECT_EQ(loaded->offset, 0.2);
    EXPECT_EQ(loaded->key, 5);
    EXPECT_EQ(app.memory.get(*dir / "clicks.wav")->cues, remembered.cues);
}

TEST_F(Loading, StaleMemoryEntryIsAnalysedAgainWithEmptyCues) {
    app.memory.insert(*dir / "clicks.wav", memory::Memo{99.5, {1.5, 2.5, 3.5, 4.5}, 0.2, 5});
    const fs::path file = *dir / "clicks.wav";
    const auto when = fs::last_write_time(file);
    // The file's write time is moved an hour back after the entry went in, which is what makes the
    // entry stale here.
    fs::last_write_time(file, when - std::chrono::hours(1));

    app.load_into(0, add_track("clicks.wav"), frames.context, false);
    // Cues of a stale entry are not carried onto the deck; all four start empty.
    EXPECT_EQ(app.decks[0].hot_cues, (std::array<std::optional<double>, 4>{}));
    const bool landed = await_loaded(0);
    // The write time is restored before any ASSERT, so a failure does not leave the shared file
    // altered for later tests.
    fs::last_write_time(file, when);
    ASSERT_TRUE(landed);
    ASSERT_TRUE(app.decks[0].loaded);
    ASSERT_TRUE(app.decks[0].loaded->bpm);
    EXPECT_NEAR(*app.decks[0].loaded->bpm, 120.0, 0.5) << "detected again";
    const auto& entry = app.memory.entries.at(file);
    EXPECT_NEAR(*entry.memo.bpm, 120.0, 0.5) << "the new analysis replaces the stale entry";
    EXPECT_EQ(entry.memo.cues, (std::array<std::optional<double>, 4>{}));
}

TEST_F(Loading, FailedDecodeShowsTheErrorAndKeepsTheNewTitle) {
    auto& deck = app.decks[0];
    deck.loaded = app_test::track(120.0);
    // Held weakly so that the test can see whether anything still keeps the old decoded track
    // alive.
    std::weak_ptr<const analysis::TrackAudio> previous = deck.loaded->audio;
    // An empty texture is enough to show that a failed load leaves the cover field as it was.
    deck.cover = platform::Texture{};

    app.load_into(0, add_track("garbage.mp3", "Bruit", "Personne"), frames.context, false);
    ASSERT_TRUE(await_loaded(0));
    ASSERT_TRUE(deck.error);
    EXPECT_FALSE(deck.error->empty());
    EXPECT_FALSE(deck.loaded);
    EXPECT_TRUE(previous.expired()) << "the previous track is let go";
    EXPECT_EQ(deck.title, "Bruit");
    EXPECT_EQ(deck.artist, "Personne");
    EXPECT_TRUE(deck.cover) << "the cover is left as it was";
    EXPECT_TRUE(drain(spy.sent).empty()) << "nothing goes to the engine";
    // A failed decode stores nothing in the memory.
    EXPECT_TRUE(app.memory.entries.empty());
}

TEST_F(Loading, CoverBecomesTheDecksTextureAndGoesWithTheNextTrack) {
    ASSERT_TRUE(make_cover_flac());
    app.load_into(1, add_track("cover.flac"), frames.context, false);
    ASSERT_TRUE(await_loaded(1));
    ASSERT_TRUE(app.decks[1].loaded) << app.decks[1].error.value_or("");
    ASSERT_TRUE(app.decks[1].cover);
    // The texture's name carries the deck index: "cover1" for deck 1, "cover0" for deck 0.
    const platform::Image* image = frames.textures->image("cover1");
    ASSERT_NE(image, nullptr);
    // The 40 × 20 source is twice as wide as it is high, and the stored image keeps that ratio.
    EXPECT_EQ(image->width, 2 * image->height) << "the picture's own proportions";
    EXPECT_EQ(app.decks[1].cover->id, frames.textures->find("cover1").id);

    app.load_into(1, add_track("short.wav"), frames.context, false);
    ASSERT_TRUE(await_loaded(1));
    // A track without a picture clears the deck's cover.
    EXPECT_FALSE(app.decks[1].cover);
    EXPECT_EQ(frames.textures->image("cover1"), nullptr) << "the old texture is released";
}

// The textures drawn in the last frame, as many times as each was drawn.
std::vector<ImTextureID> drawn_textures() {
    // A texture drawn twice appears twice in the list; a command with 12 indices, for example,
    // pushes its texture twice.
    std::vector<ImTextureID> out;
    const ImDrawData* data = ImGui::GetDrawData();
    // Before any frame is rendered there is no draw data, and the list stays empty.
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) {
            // Six indices a picture: one rectangle, two triangles.
            for (unsigned n = 0; n < cmd.ElemCount / 6; ++n) out.push_back(cmd.TextureId);
        }
    }
    return out;
}

// On a machine too busy for the cover to come within the deck's wait (every picture worker taken
// here): the track lands without waiting for its cover, which comes to the deck when it is decoded,
// asking for the frame that shows it in the deck's header and in the information panel.
TEST_F(Loading, ACoverLaterThanTheDecksWaitComesWhenItIsDecoded) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(make_cover_flac());
    // The picture workers are shared by the whole process, and this test fills every one of them.
    auto& workers = platform::PictureWorkers::shared();
    // A hostile PNG that asks for 512 << 20 bytes, that is 536870912, to keep a worker occupied.
    const auto bomb = hostile::png_idat_bomb(std::size_t{512} << 20);
    // Passed to each decode, so that the test can later let the blocked decodes end.
    std::atomic<bool> release{false};
    std::vector<std::future<void>> busy;
    // One task per worker, each decoding the bomb with a 60 s limit, so no worker is left free for
    // the cover.
    for (std::size_t i = 0; i < platform::MAX_PICTURE_WORKERS; ++i) {
        // The lambda captures by reference; the futures are waited for before these locals go out
        // of scope.
        busy.push_back(std::async(std::launch::async, [&] {
            const std::span<const std::uint8_t> one[] = {bomb};
            (void)workers.decode(one, 96, 60s, release);
        }));
    }
    // The workers are taken asynchronously, so the test waits up to 60 s until all of them report
    // busy.
    const auto taken_by = std::chrono::steady_clock::now() + 60s;
    while (workers.busy() < platform::MAX_PICTURE_WORKERS && std::chrono::steady_clock::now() < taken_by)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(workers.busy(), platform::MAX_PICTURE_WORKERS);

    // The headless toolkit draws its text with texture 1, the first a texture store gives: that one
    // goes to another picture, so that the cover's is drawn for the cover only.
    (void)frames.context.load_texture("autre", platform::Image{1, 1, std::vector<std::uint8_t>(4, 0)});
    // A wait of zero makes the load land without its cover whenever the cover is not ready at
    // once.
    app.cover_wait = 0ms;
    app.load_into(0, add_track("cover.flac"), frames.context, false);
    ASSERT_TRUE(await_loaded(0));
    app::Deck& deck = app.decks[0];
    ASSERT_TRUE(deck.loaded) << deck.error.value_or("");
    EXPECT_FALSE(deck.cover) << "the track came without its cover";
    release = true;
    // Once the blocked decodes have ended, the workers are free for the cover.
    for (auto& decode : busy) decode.wait();

    // Frames only when asked for, as the window draws them.
    (void)frames.context.take_repaint();
    // The cover may take up to COVER_PATIENCE to arrive after the workers are freed.
    const auto deadline = std::chrono::steady_clock::now() + fixtures::COVER_PATIENCE;
    while (!deck.cover && std::chrono::steady_clock::now() < deadline) {
        // A frame runs only when a repaint was asked for, so the cover can only arrive if its
        // decode asks for the frame that shows it.
        if (frames.context.take_repaint()) {
            frames.frame(app);
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    ASSERT_TRUE(deck.cover) << "the cover came after the track";
    const platform::Image* image = frames.textures->image("cover0");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2 * image->height) << "the picture's own proportions";
    // The first byte of the middle pixel in RGBA order; were the picture kept at 40 × 20, that is
    // (10 × 40 + 20) × 4 = 1680.
    EXPECT_EQ(image->rgba[(image->height / 2 * image->width + image->width / 2) * 4], 200) << "red";
    // One more frame, so that the draw data holds a frame with the cover in it.
    frames.frame(app);
    EXPECT_EQ(std::ranges::count(drawn_textures(), deck.cover->id), 2) << "in the deck's header and in the panel";
}

// The first load is the longer one, so it usually ends after the second; closing the App's own
// sending end lets the test wait until both loaders have answered.
TEST_F(Loading, TwoQuickLoadsOnlyTheSecondLands) {
    app.load_into(0, add_track("long.wav", "Long"), frames.context, false);
    app.load_into(0, add_track("short.wav", "Court"), frames.context, false);
    // Two loads started, so the deck's generation is 2, and only a result tagged 2 may land.
    EXPECT_EQ(app.load_generation[0], 2u);
    // Dropping the App's own sending end lets the channel close once both loader threads have
    // dropped theirs.
    app.analysis_tx.reset();
    ASSERT_TRUE(frames_until([&] { return app.analysis_rx.closed(); }));
    // One more frame, so that a result still waiting is taken.
    frames.frame(app);

    ASSERT_TRUE(app.decks[0].loaded);
    EXPECT_FALSE(app.decks[0].loading);
    // 44100 frames is the one-second short track, not the twenty-second long one.
    EXPECT_EQ(app.decks[0].loaded->audio->frames, RATE) << "the short track";
    EXPECT_EQ(app.decks[0].title, "Court");
    EXPECT_EQ(only<Cmd::Load>(drain(spy.sent)).size(), 1u);
}

// The analysis of `seconds` of silence.
analysis::Analysis analysed(std::optional<double> bpm, double offset = 0, double seconds = 4) {
    // The decoded audio of `seconds` of silence at `bpm` and `offset`; `a.audio` shares it, so it
    // outlives `track`.
    const app::LoadedTrack track = app_test::track(bpm, offset, seconds);
    analysis::Analysis a;
    a.bpm = bpm;
    a.offset = offset;
    a.audio = track.audio;
    return a;
}

TEST_F(Loading, AResultOfAnOlderLoadIsDroppedWhateverItsArrivalOrder) {
    // Generation 2 is the current load; results carry the deck, the generation of their load, and
    // the outcome.
    app.load_generation[1] = 2;
    app.decks[1].loading = true;
    app.analysis_tx.send({1, 2, analysed(128.0)});
    // The older generation-1 results arrive after the current one, a success and then a failure,
    // and both must be dropped.
    app.analysis_tx.send({1, 1, analysed(90.0)});
    app.analysis_tx.send({1, 1, std::unexpected(std::string("décodage : ancien"))});
    // A single frame takes all three results.
    frames.frame(app);
    ASSERT_TRUE(app.decks[1].loaded);
    EXPECT_EQ(app.decks[1].loaded->bpm, 128.0);
    EXPECT_FALSE(app.decks[1].error);
    EXPECT_EQ(only<Cmd::Load>(drain(spy.sent)).size(), 1u);

    // A result of the current load while a newer one is under way is dropped too.
    app.load_generation[1] = 3;
    app.decks[1].loading = true;
    app.analysis_tx.send({1, 2, analysed(100.0)});
    frames.frame(app);
    EXPECT_TRUE(app.decks[1].loading);
    EXPECT_EQ(app.decks[1].loaded->bpm, 128.0);
}

struct FollowCase {
    const char* name;
    bool auto_match;
    bool other_plays;
    std::optional<double> bpm;  // of the landing track; the other deck plays 128 BPM
    std::optional<std::size_t> list_deck;  // the running list's current deck; absent: no list
    // Whether the list has a crossfade running when the track lands.
    bool fading;
    // The landing deck's autoplay flag, which the landing clears in every case.
    bool autoplay;
    // expected
    bool matched;  // SYNC on, pitch matched, cued at the first beat
    bool plays;
    std::optional<float> crossfader;  // sent and set
};

class FollowUp : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowUp, SimplePlaybackOrCalerLaSuivante) {
    const auto& c = GetParam();
    app_test::Frames frames;
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    auto [tx, rx] = platform::channel<app::AnalysisResult>();
    app.analysis_rx = std::move(rx);
    app.auto_match = c.auto_match;
    // The crossfader starts at 0.5, so a cut to 1.0 can be told from no change.
    app.crossfader = 0.5f;
    // The other deck holds a 128 BPM track; whether it plays is set per case.
    app.decks[0].loaded = app_test::track(128.0);
    set_playing(*app.engine, 0, c.other_plays);
    if (c.list_deck) {
        app.queue.emplace();
        app.queue->deck = *c.list_deck;
        // A fade from 0 to 1 that starts now, so it is still running when the result is taken.
        if (c.fading) app.queue->fade = app::QueueFade{std::chrono::steady_clock::now(), 0.0f, 1.0f};
    }
    app.decks[1].autoplay = c.autoplay;
    app.decks[1].loading = true;
    // Generation 1 matches the result sent below, so this result is current.
    app.load_generation[1] = 1;
    // The landing track's first beat is at 0.5 s.
    tx.send({1, 1, analysed(c.bpm, 0.5)});

    // The load result alone: the frame's simple-playback tick would move a running fade on.
    app::take_load_results(app, frames.context);

    const auto& deck = app.decks[1];
    const auto cmds = drain(spy.sent);
    EXPECT_FALSE(deck.autoplay);
    EXPECT_EQ(deck.sync, c.matched);
    // Matching a 120 BPM track to 128 gives a pitch of 128 / 120 − 1 ≈ 0.0667.
    EXPECT_NEAR(deck.pitch, c.matched ? 128.0 / 120.0 - 1 : 0.0, 1e-12);
    // The first beat at 0.5 s is 0.5 × 44100 = 22050 frames, used for both the cue point and the
    // seek.
    EXPECT_EQ(deck.cue_point, c.matched ? 0.5 * RATE : 0.0);
    const auto seeks = only<Cmd::Seek>(cmds);
    ASSERT_EQ(seeks.size(), c.matched ? 1u : 0u);
    if (c.matched) {
        EXPECT_EQ(seeks[0].pos, 0.5 * RATE);
    }
    const auto plays = only<Cmd::Play>(cmds);
    ASSERT_EQ(plays.size(), c.plays ? 1u : 0u);
    if (c.plays) {
        EXPECT_EQ(plays[0].deck, 1u);
        EXPECT_TRUE(plays[0].playing);
    }
    const auto fades = only<Cmd::Crossfader>(cmds);
    ASSERT_EQ(fades.size(), c.crossfader ? 1u : 0u);
    // The crossfader stays at 0.5 unless the case expects a cut.
    EXPECT_EQ(app.crossfader, c.crossfader.value_or(0.5f));
    if (c.crossfader) {
        EXPECT_EQ(fades[0].position, *c.crossfader);
    }
}

// Fields in order: name, auto match, other deck plays, tempo, list deck, fading, autoplay, then
// matched, plays, crossfader. In these cases matching needs auto match, a playing other deck, a
// tempo and no list; the crossfader is cut to 1.0 only when the list's deck is the landing deck 1
// and no fade runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowUp,
    testing::Values(
        FollowCase{"caler_matches_and_cues_at_the_first_beat", true, true, 120.0, {}, false, false, true, false, {}},
        FollowCase{"caler_off_only_resets", false, true, 120.0, {}, false, false, false, false, {}},
        FollowCase{"caler_needs_the_other_deck_playing", true, false, 120.0, {}, false, false, false, false, {}},
        FollowCase{"caler_needs_a_tempo", true, true, std::nullopt, {}, false, false, false, false, {}},
        FollowCase{"caler_waits_while_simple_playback_runs", true, true, 120.0, 0, false, false, false, false, {}},
        FollowCase{"autoplay_cuts_the_crossfader_to_the_deck", true, true, 120.0, 1, false, true, false, true, 1.0f},
        FollowCase{"autoplay_leaves_a_running_crossfade", true, true, 120.0, 1, true, true, false, true, {}},
        FollowCase{"autoplay_without_simple_playback", true, true, 120.0, {}, false, true, false, true, {}},
        // The list was paused while its track loaded: the track stands, and is heard once resumed.
        FollowCase{"a_paused_lists_track_gets_the_crossfader", true, true, 120.0, 1, false, false, false, false, 1.0f}),
    [](const testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

TEST(ReturnedTracks, AreReleasedOnTheMainThreadInTheFrame) {
    app_test::Frames frames;
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    // The engine's retired channel, installed directly with the test holding the sending end.
    auto [tx, rx] = platform::bounded_channel<engine::Released>(engine::RETIRED_SLOTS);
    app.engine->retired = std::move(rx);

    std::atomic<bool> released{false};
    std::thread::id released_on;
    {
        // The deleter records the thread that frees the track and when it happens.
        std::shared_ptr<const analysis::TrackAudio> track(new analysis::TrackAudio(), [&](const analysis::TrackAudio* t) {
            released_on = std::this_thread::get_id();
            released = true;
            delete t;
        });
        // The render's side: it hands the replaced track back from its own thread.
        std::thread([&tx, track = std::move(track)]() mutable { (void)tx.try_send(std::move(track)); }).join();
    }
    EXPECT_FALSE(released) << "still waiting on the channel";
    frames.frame(app);
    EXPECT_TRUE(released);
    // The frame drains the retired channel, so the last reference goes away on the test's thread.
    EXPECT_EQ(released_on, std::this_thread::get_id());
}

struct RefusalCase {
    const char* name;
    bool library;
    bool playing;
    bool force;
    bool local_file;
    // expected
    std::string status;
    std::optional<std::string> error;
    bool stop_sent;
    bool loads;
};

class LoadInto : public testing::TestWithParam<RefusalCase> {};

TEST_P(LoadInto, RefusesOrStarts) {
    const auto& c = GetParam();
    app::App app;
    auto spy = app_test::spy_engine();
    app.engine = std::move(spy.engine);
    app_test::Frames frames;
    // Deck 1 is the deck loaded below; whether it plays decides the refusal cases.
    set_playing(*app.engine, 1, c.playing);
    if (c.library) {
        app.library.emplace();
        library::Track track;
        track.title = "Nouveau";
        // Without a path the track has no local file.
        if (c.local_file) track.path = "/nulle/part.wav";
        app.library->tracks.push_back(track);
    }
    // The old title stays unless the load actually starts.
    app.decks[1].title = "Ancien";

    app.load_into(1, 0, frames.context, c.force);

    EXPECT_EQ(app.status, c.status);
    EXPECT_EQ(app.decks[1].error, c.error);
    EXPECT_EQ(app.decks[1].loading, c.loads);
    EXPECT_EQ(app.decks[1].title, c.loads ? "Nouveau" : "Ancien");
    // The generation moves to 1 only when a load starts.
    EXPECT_EQ(app.load_generation[1], c.loads ? 1u : 0u);
    const auto plays = only<Cmd::Play>(drain(spy.sent));
    ASSERT_EQ(plays.size(), c.stop_sent ? 1u : 0u);
    if (c.stop_sent) {
        EXPECT_FALSE(plays[0].playing);
    }
}

// The status expected when deck 1 plays and the load is not forced.
const char* const PLAYING = "La platine B joue : arrête-la avant d'y charger un morceau.";
const char* const NO_FILE = "Ce morceau n'a pas de fichier local (iCloud ?)";

// A forced load onto a playing deck first sends a stop (Play with playing false); it sends that
// stop even when the track then turns out to have no local file and nothing loads.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadInto,
    testing::Values(RefusalCase{"no_library", false, false, false, true, "", std::nullopt, false, false},
                    RefusalCase{"playing_deck_refuses", true, true, false, true, PLAYING, std::nullopt, false, false},
                    RefusalCase{"forced_stops_the_deck", true, true, true, true, "", std::nullopt, true, true},
                    RefusalCase{"stopped_deck_loads", true, false, false, true, "", std::nullopt, false, true},
                    RefusalCase{"no_local_file", true, false, false, false, "", NO_FILE, false, false},
                    RefusalCase{"forced_no_local_file_still_stops", true, true, true, false, "", NO_FILE, true, false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(LoadIntoTitle, EmptyTitleShowsSansTitre) {
    app::App app;
    app_test::Frames frames;
    app.library.emplace();
    library::Track track;
    track.path = "/nulle/part.wav";
    app.library->tracks.push_back(track);
    app.decks[0].artist = "Ancien";
    app.decks[0].autoplay = true;
    app.decks[0].error = "ancienne erreur";
    app.load_into(0, 0, frames.context, false);
    // An empty title is shown as "Sans titre"; the artist, autoplay and error of the previous
    // track are cleared.
    EXPECT_EQ(app.decks[0].title, "Sans titre");
    EXPECT_EQ(app.decks[0].artist, "");
    EXPECT_FALSE(app.decks[0].autoplay);
    EXPECT_FALSE(app.decks[0].error);
    // The deck records the index of the library track it now holds.
    EXPECT_EQ(app.decks[0].track, 0u);
}

// Bulk analysis over the shown list.
class BulkAnalysis : public Loading {
protected:
    // bulk_start walks this list of library indices.
    void show(const std::vector<std::size_t>& tracks) { app.filtered = tracks; }

    bool await_end() {
        // `app.bulk` is reset when the job ends.
        return frames_until([&] { return !app.bulk; });
    }
};

TEST_F(BulkAnalysis, NothingLeftToAnalyseStartsNoJob) {
    // short.wav is already known and the other track has no file, so nothing is left to analyse.
    app.memory.insert(*dir / "short.wav", memory::Memo{120.0, {}, 0, 1});
    show({add_track("short.wav"), add_track("")});
    app.bulk_start(frames.context);
    EXPECT_FALSE(app.bulk);
    EXPECT_EQ(app.status, "Toute la liste est déjà analysée.");

    app.library.reset();
    app.status.clear();
    // With no library the job is not started, and the status stays empty.
    app.bulk_start(frames.context);
    EXPECT_FALSE(app.bulk);
    EXPECT_EQ(app.status, "") << "no library: nothing at all";
}

TEST_F(BulkAnalysis, AnalysesEveryUnknownFileAndEndsWithTheCounts) {
    ASSERT_TRUE(make_cover_flac());
    app.memory.insert(*dir / "short.wav", memory::Memo{120.0, {}, 0, 1});
    show({add_track("clicks.wav"), add_track("short.wav"), add_track(""), add_track("garbage.mp3"),
          add_track("cover.flac")});
    app.bulk_start(frames.context);
    ASSERT_TRUE(app.bulk);
    // Of the five shown tracks, short.wav is known and one has no file, which leaves clicks,
    // garbage and cover: 3.
    EXPECT_EQ(app.bulk->total, 3u) << "only local files the memory does not know";
    ASSERT_TRUE(await_end());

    // Three files done; the memory then holds three entries, short.wav's plus clicks and cover,
    // because garbage fails.
    EXPECT_EQ(app.status, "Analyse terminée : 3 morceaux (3 en mémoire).");
    app.memory_saver.wait_idle();  // the memory is written by its own thread
    const auto reread = memory::Memory::open(app.memory.path);
    EXPECT_EQ(reread.entries.size(), 3u) << "saved";
    const memory::Memo* clicks = reread.get(*dir / "clicks.wav");
    ASSERT_NE(clicks, nullptr);
    ASSERT_TRUE(clicks->bpm);
    EXPECT_NEAR(*clicks->bpm, 120.0, 0.5);
    EXPECT_EQ(clicks->cues, (std::array<std::optional<double>, 4>{}));
    EXPECT_NE(reread.get(*dir / "cover.flac"), nullptr);
    EXPECT_EQ(reread.get(*dir / "garbage.mp3"), nullptr) << "a failure stores nothing";
}

// The analysis memory keeps no cover: a bulk analysis gives no picture to the decoders.
TEST_F(BulkAnalysis, DecodesNoCover) {
    ASSERT_TRUE(make_cover_flac());
    show({add_track("cover.flac")});
    // The count of picture requests before the job, to compare with the count after it.
    const std::size_t pictures = platform::PictureWorkers::shared().usage().requests;
    app.bulk_start(frames.context);
    ASSERT_TRUE(app.bulk);
    ASSERT_TRUE(await_end());
    EXPECT_EQ(app.status, "Analyse terminée : 1 morceaux (1 en mémoire).");
    EXPECT_EQ(platform::PictureWorkers::shared().usage().requests, pictures);
}

// The frame step on a job whose results the test sends itself.
class BulkResults : public testing::Test {
protected:
    void SetUp() override {
        auto [sender, rx] = platform::channel<app::BulkResult>();
        tx = std::move(sender);
        app.memory.path = home / "analyses.tsv";
        // The job is installed directly and the test keeps the sending end, so results are fed by
        // hand.
        app.bulk = app::Bulk{std::move(rx), std::make_shared<std::atomic<bool>>(false), 4, 0};
    }

    test_support::TempDir home;
    app::App app;
    platform::Sender<app::BulkResult> tx;
};

TEST_F(BulkResults, SavesOncePerFrameWithChangesAndEndsWhenTheWorkerHasGone) {
    const memory::Memo memo{128.0, {}, 0.1, 3};
    // Of the three, a and c succeed and b fails, so a frame sees three results but two changes.
    tx.send({home / "a.wav", memo});
    tx.send({home / "b.wav", std::nullopt});
    tx.send({home / "c.wav", memo});
    app::take_bulk_results(app);
    ASSERT_TRUE(app.bulk);
    EXPECT_EQ(app.bulk->done, 3u);
    app.memory_saver.wait_idle();  // the memory is written by its own thread
    EXPECT_EQ(memory::Memory::open(app.memory.path).entries.size(), 2u) << "saved with every result of the frame";

    // The file is removed, so any later write would show up as a new file.
    fs::remove(*app.memory.path);
    app::take_bulk_results(app);
    app.memory_saver.wait_idle();  // the memory is written by its own thread
    EXPECT_FALSE(fs::exists(*app.memory.path)) << "a frame without results writes nothing";

    tx.send({home / "d.wav", std::nullopt});
    // Closing the sending end tells the next take that the worker has gone.
    tx.reset();  // the worker ends
    app::take_bulk_results(app);
    EXPECT_FALSE(app.bulk);
    // Four results in all, two of them successes, leaving two entries.
    EXPECT_EQ(app.status, "Analyse terminée : 4 morceaux (2 en mémoire).");
    app.memory_saver.wait_idle();  // the memory is written by its own thread
    EXPECT_FALSE(fs::exists(*app.memory.path)) << "nothing changed in the last frame";
}

TEST_F(BulkResults, AStaleEntryLosesItsCuesButOneRememberedMeanwhileKeepsThem) {
    const fs::path stale = home / "stale.wav";
    const fs::path fresh = home / "fresh.wav";
    fixtures::write_bytes(stale, {1});
    fixtures::write_bytes(fresh, {1});
    app.memory.insert(stale, memory::Memo{100.0, {1.0, 2.0, 3.0, 4.0}, 0, 1});
    // Only the stale file's write time moves back, which makes its entry stale.
    fs::last_write_time(stale, fs::last_write_time(stale) - std::chrono::hours(1));
    // Loaded on a deck and given a cue while the job ran.
    app.memory.insert(fresh, memory::Memo{100.0, {5.0, std::nullopt, std::nullopt, std::nullopt}, 0, 1});

    const memory::Memo found{128.0, {}, 0.25, 7};
    tx.send({stale, found});
    tx.send({fresh, found});
    app::take_bulk_results(app);

    EXPECT_EQ(app.memory.get(stale)->cues, (std::array<std::optional<double>, 4>{}));
    EXPECT_EQ(app.memory.get(stale)->bpm, 128.0);
    // An entry that is still current is kept whole: its cue and its 100 BPM stay despite the
    // result.
    EXPECT_EQ(app.memory.get(fresh)->cues[0], 5.0);
    EXPECT_EQ(app.memory.get(fresh)->bpm, 100.0);
    EXPECT_EQ(app.bulk->done, 2u);
}

TEST_F(BulkResults, ANewJobReplacesARunningOne) {
    app_test::Frames frames;
    app.library.emplace();
    library::Track track;
    track.path = home / "none.wav";
    app.library->tracks.push_back(track);
    app.filtered = {0};
    // Starting a job replaces `app.bulk`, which drops the old job's receiving end.
    app.bulk_start(frames.context);
    ASSERT_TRUE(app.bulk);
    EXPECT_EQ(app.bulk->total, 1u);
    EXPECT_TRUE(tx.closed()) << "the old job's worker finds its channel closed";
}

// The worker on a thread of the test, with an analysis that holds the fourth file until the test
// lets it go: the stop comes while that file is under way.
TEST_F(BulkResults, StopLetsTheFileUnderWayFinishAndCountsIt) {
    std::vector<fs::path> paths;
    // Ten files, of which only the first four are ever analysed.
    for (int i = 0; i < 10; ++i) paths.push_back(home / ("f" + std::to_string(i) + ".wav"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> analysed_files{0};
    const app::Analyse analyse = [&](const fs::path& path, const std::optional<analysis::Known>& known) {
        EXPECT_FALSE(known) << "a full analysis";
        // The fourth analysis blocks until the test releases it.
        if (++analysed_files == 4) released.wait();
        // The second file fails, so three of the four analysed files are stored.
        if (path == paths[1]) return std::expected<analysis::Analysis, std::string>(std::unexpected("décodage : x"));
        return std::expected<analysis::Analysis, std::string>(analysed(128.0, 0.1));
    };
    // The worker runs on its own thread and shares the job's stop flag.
    std::thread worker(app::run_bulk, paths, std::move(tx), app.bulk->stop, platform::Repainter(), analyse);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Results are taken until three have arrived; the fourth is held by the analysis.
    while (app.bulk->done < 3 && std::chrono::steady_clock::now() < deadline) {
        app::take_bulk_results(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(app.bulk->done, 3u);
    // The stop is set before the release, so the worker sees it once the fourth file is done.
    app.bulk->stop->store(true);
    release.set_value();
    worker.join();
    app::take_bulk_results(app);

    EXPECT_FALSE(app.bulk);
    EXPECT_EQ(analysed_files, 4) << "no file is started after the stop";
    // f0, f2 and f3 succeed, so four files are done and three stored.
    EXPECT_EQ(app.status, "Analyse terminée : 4 morceaux (3 en mémoire).") << "the file under way counts";
    app.memory_saver.wait_idle();  // the memory is written by its own thread
    EXPECT_EQ(memory::Memory::open(app.memory.path).entries.size(), 3u);
}

TEST_F(BulkResults, WorkerEndsWhenTheJobIsDropped) {
    std::atomic<int> analysed_files{0};
    const app::Analyse analyse = [&](const fs::path&, const std::optional<analysis::Known>&) {
        ++analysed_files;
        return std::expected<analysis::Analysis, std::string>(analysed(120.0));
    };
    // Without the job its receiving end is gone, and the worker's first send fails.
    app.bulk.reset();  // the receiving end goes
    // Called directly, so it returns before the checks below.
    app::run_bulk({home / "a.wav", home / "b.wav", home / "c.wav"}, std::move(tx),
                  std::make_shared<std::atomic<bool>>(false), platform::Repainter(), analyse);
    EXPECT_EQ(analysed_files, 1) << "the first result finds nobody reading";
}

}  // namespace
