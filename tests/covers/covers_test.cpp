// The cover cache against real files with embedded pictures: one read per album key, a file without
// a usable picture read once, newest request first, clearing for a new library, and a loader that
// does not hold up the Covers' end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fixtures.h"
#include "covers/covers.h"
#include "library/track.h"
#include "platform/window/context.h"
#include "platform/window/textures.h"

namespace {

using namespace std::chrono_literals;
using fixtures::q;
using fixtures::run;

// Copies `from` to `to` with the first embedded PNG's header chunk overwritten: the picture is
// there but cannot be decoded.
bool damage_picture(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Works on the whole file in memory: the first 0x89 'P' 'N' 'G' run marks the picture, and 48
    // bytes from there must exist. Bytes 8 to 47 after it become 0x5A, so the 8-byte signature
    // still lets the picture be found while the chunk after it is spoiled. Returns false, writing
    // nothing, when no signature or too few bytes are found.
    auto bytes = fixtures::read_bytes(from);
    const std::array<std::uint8_t, 4> signature{0x89, 'P', 'N', 'G'};
    const auto at = std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end());
    if (at == bytes.end() || bytes.end() - at < 48) return false;
    std::fill(at + 8, at + 48, std::uint8_t{0x5A});
    fixtures::write_bytes(to, bytes);
    return true;
}

// make_files builds under *dir every file the tests read. red.mp3 and blue.mp3 carry a 200x100 red
// and a 50x50 blue picture, plain.mp3 has none, damaged.mp3 has a spoiled one, and b, c and d are
// copies of blue.mp3.
class CoverCache : public fixtures::SuiteFiles<CoverCache> {
public:
    static bool make_files() {
        const auto wav = *dir / "source.wav";
        fixtures::write_wav16(wav, 44100, 2, fixtures::stereo_tones(44100, 0.3));
        fixtures::write_bytes(*dir / "red.png", fixtures::png(200, 100, 255, 0, 0));
        fixtures::write_bytes(*dir / "blue.png", fixtures::png(50, 50, 0, 0, 255));
        const auto with_picture = [&](const char* png, const char* out) {
            // Copies the audio of plain.mp3 unchanged and adds the PNG as a second stream, marked
            // as the attached picture and stored in an ID3v2.3 tag.
            return run("ffmpeg -y -i " + q(*dir / "plain.mp3") + " -i " + q(*dir / png) +
                       " -map 0 -map 1 -c copy -id3v2_version 3 -disposition:v attached_pic " + q(*dir / out));
        };
        // The && chain stops at the first step that fails, so made is false as soon as an encoder
        // run fails or no picture could be damaged.
        const bool made = run("lame --quiet -b 128 " + q(wav) + " " + q(*dir / "plain.mp3")) &&
                          with_picture("red.png", "red.mp3") && with_picture("blue.png", "blue.mp3") &&
                          damage_picture(*dir / "red.mp3", *dir / "damaged.mp3");
        // Same bytes as blue.mp3 under other paths, so tracks on them with their own album names
        // are separate keys sharing one picture.
        for (const char* copy : {"b.mp3", "c.mp3", "d.mp3"}) std::filesystem::copy_file(*dir / "blue.mp3", *dir / copy);
        return made;
    }

protected:
    // A reader over the real one that records every path it is given and, while held, waits
    // before reading.
    struct Reads {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::filesystem::path> paths;
        bool held = false;

        // The path is recorded and waiters are woken under the mutex, then the loader blocks while
        // held is set. The real read runs after the lock is released, so a slow decode never
        // blocks hold, let_go or seen.
        covers::Reader reader() {
            return [this, real = covers::picture_reader()](const std::filesystem::path& path) {
                {
                    std::unique_lock lock(mutex);
                    paths.push_back(path);
                    changed.notify_all();
                    changed.wait(lock, [&] { return !held; });
                }
                return real(path);
            };
        }
        void hold() {
            std::lock_guard lock(mutex);
            held = true;
        }
        void let_go() {
            std::lock_guard lock(mutex);
            held = false;
            changed.notify_all();
        }
        bool wait_for(std::size_t count) {
            std::unique_lock lock(mutex);
            // Gives up after 20 seconds and returns false, so a loader that never reads fails the
            // test instead of hanging it.
            return changed.wait_for(lock, 20s, [&] { return paths.size() >= count; });
        }
        std::vector<std::filesystem::path> seen() {
            std::lock_guard lock(mutex);
            return paths;
        }
    };

    // Album artist stays empty, so the cover key is artist, 0x1F, album. Title and path come from
    // the file name in *dir.
    static library::Track track(const std::string& file, std::string album, std::string artist = "Artiste") {
        library::Track t;
        t.title = file;
        t.artist = std::move(artist);
        t.album = std::move(album);
        t.path = *dir / file;
        return t;
    }

    // Polls until `track` has a texture or 20 s have passed.
    std::optional<ImTextureID> wait_texture(const library::Track& t) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Each round polls before asking, since answers and their textures come in through
            // poll.
            covers.poll(context);
            if (auto texture = covers.get(t)) return texture;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    // Polls for `settle` so that every answer queued so far has come in.
    void settle(std::chrono::milliseconds settle = 200ms) {
        const auto deadline = std::chrono::steady_clock::now() + settle;
        while (std::chrono::steady_clock::now() < deadline) {
            covers.poll(context);
            std::this_thread::sleep_for(2ms);
        }
    }

    // Members are destroyed in reverse order: covers goes first, while reads, which the reader
    // lambda points at, and the context its answers go to still exist.
    Reads reads;
    // The context owns this store through its unique_ptr. The raw pointer, set before context is
    // built, only lets tests look at uploaded images.
    platform::MemoryTextures* textures = new platform::MemoryTextures();
    platform::Context context{std::unique_ptr<platform::TextureStore>(textures)};
    covers::Covers covers;
};

TEST(CoverKey, AlbumArtistAlbumOrTheFile) {
    const auto make = [](std::string artist, std::string album_artist, std::string album, std::optional<std::string> path) {
        library::Track t;
        t.artist = std::move(artist);
        t.album_artist = std::move(album_artist);
        t.album = std::move(album);
        if (path) t.path = *path;
        return t;
    };
    struct Case {
        library::Track track;
        std::optional<std::string> key;
    };
    // The key is the album artist, or the artist when that is empty, then 0x1F, then the album. An
    // empty album falls back to the path, and a track with no path has no key even with an album.
    const Case cases[] = {
        {make("Piste", "Groupe", "Album", "/m/a.mp3"), "Groupe\x1F" "Album"},
        {make("Piste", "", "Album", "/m/a.mp3"), "Piste\x1F" "Album"},
        {make("", "", "", "/m/é.mp3"), "/m/é.mp3"},
        {make("Piste", "Groupe", "", "/m/b.mp3"), "/m/b.mp3"},
        {make("Piste", "Groupe", "Album", std::nullopt), std::nullopt},
        {make("", "", "", "/m/\xE9.mp3"), "/m/\xE9.mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(covers::cover_key(c.track), c.key) << (c.key ? *c.key : "(none)");
    }
    // Files whose names differ only in bytes that are not UTF-8 keep apart.
    EXPECT_NE(covers::cover_key(make("", "", "", "/m/\xE9.mp3")), covers::cover_key(make("", "", "", "/m/\xE8.mp3")));
    // Texture names put vignette and a space before the key.
    EXPECT_EQ(covers::texture_name("Groupe\x1F" "Album"), "vignette Groupe\x1F" "Album");
}

TEST_F(CoverCache, OneReadPerAlbumAndTheThumbnailBecomesATexture) {
    covers.start(context.repainter(), reads.reader());
    const auto first = track("red.mp3", "Rouge");
    const auto second = track("blue.mp3", "Rouge");  // same album: the first file's picture serves both
    const auto other_artist = track("blue.mp3", "Rouge", "Autre");

    EXPECT_FALSE(covers.get(first)) << "nothing until the loader answers";
    EXPECT_FALSE(covers.get(second));
    const auto texture = wait_texture(first);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(context.take_repaint()) << "the loader asks for a frame with its answer";
    EXPECT_EQ(covers.get(second), texture);

    const platform::Image* image = textures->image(covers::texture_name(*covers::cover_key(first)));
    ASSERT_NE(image, nullptr);
    // The 200x100 picture becomes a 96x48 thumbnail: the width is brought to 96 and the 2:1 shape
    // kept.
    EXPECT_EQ(image->width, 96u);
    EXPECT_EQ(image->height, 48u);
    // The pixel at row 24, column 48, the middle of the thumbnail, starts at byte (24 * 96 + 48) *
    // 4 = 9408. Its red byte is 255 and its blue byte, two further, is 0.
    EXPECT_EQ(image->rgba[(24 * 96 + 48) * 4], 255) << "red";
    EXPECT_EQ(image->rgba[(24 * 96 + 48) * 4 + 2], 0);

    const auto blue = wait_texture(other_artist);
    ASSERT_TRUE(blue) << "another artist with an empty album artist is another album";
    EXPECT_NE(blue, texture);
    settle(50ms);
    // second shares the first's key, so only two files are read, in the order asked: red.mp3 for
    // both Rouge tracks and blue.mp3 for the other artist.
    EXPECT_EQ(reads.seen(), (std::vector<std::filesystem::path>{*first.path, *other_artist.path}));
    EXPECT_EQ(covers.size(), 2u);
}

TEST_F(CoverCache, AFileWithoutAUsablePictureIsReadOnce) {
    covers.start(context.repainter(), reads.reader());
    // With empty albums each key falls back to the path: one file without a picture, one with a
    // spoiled picture, one that does not exist.
    const library::Track none[] = {track("plain.mp3", ""), track("damaged.mp3", ""), track("missing.mp3", "")};
    // Twenty frames of asking again, while the reads are pending or done, must still give one read
    // per file.
    for (int frame = 0; frame < 20; ++frame) {
        for (const auto& t : none) EXPECT_FALSE(covers.get(t));
        covers.poll(context);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(reads.wait_for(3)) << "every file is read";
    settle();
    for (const auto& t : none) EXPECT_FALSE(covers.get(t));
    auto seen = reads.seen();
    // Sorted because the order of the three reads is not checked here.
    std::ranges::sort(seen);
    EXPECT_EQ(seen, (std::vector<std::filesystem::path>{*dir / "damaged.mp3", *dir / "missing.mp3", *dir / "plain.mp3"}));
}

// A read given up (no time, or no worker) says nothing of the file: its key is not remembered
// as coverless but asked again a little later, and gets its picture.
TEST_F(CoverCache, AReadGivenUpIsAskedAgainLater) {
    std::atomic<int> calls{0};
    covers.start(context.repainter(), [&calls, real = covers::picture_reader()](const std::filesystem::path& path) {
        // Only the first call gives up. settled = false marks that read as saying nothing about
        // the file.
        if (calls++ == 0) {
            covers::Read given_up;
            given_up.settled = false;
            return given_up;
        }
        return real(path);
    });
    const auto red = track("red.mp3", "Rouge");
    EXPECT_FALSE(covers.get(red));
    ASSERT_TRUE(wait_texture(red));
    // Two calls: the given-up read and the retry that found the picture, with none after it.
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(CoverCache, NewestRequestIsReadFirst) {
    covers.start(context.repainter(), reads.reader());
    // Holding makes the first read block inside the reader after recording its path, so the three
    // later requests pile up behind it.
    reads.hold();
    std::vector<library::Track> rows;
    // Each track gets its file name as album, so the four tracks are four keys even though three
    // share one picture.
    for (const char* file : {"red.mp3", "b.mp3", "c.mp3", "d.mp3"}) rows.push_back(track(file, file));
    (void)covers.get(rows[0]);
    ASSERT_TRUE(reads.wait_for(1)) << "the loader takes the first request at once";
    for (std::size_t i = 1; i < rows.size(); ++i) (void)covers.get(rows[i]);
    std::this_thread::sleep_for(50ms);  // every request is queued before the first read ends
    reads.let_go();
    for (const auto& row : rows) ASSERT_TRUE(wait_texture(row));
    EXPECT_EQ(reads.seen(), (std::vector<std::filesystem::path>{*dir / "red.mp3", *dir / "d.mp3", *dir / "c.mp3",
                                                                 *dir / "b.mp3"}))
        << "the first alone, then the newest first";
}

TEST_F(CoverCache, ClearForgetsEveryKeyAndReleasesTheTextures) {
    covers.start(context.repainter(), reads.reader());
    const auto red = track("red.mp3", "Rouge");
    const auto none = track("plain.mp3", "");
    // red must be answered, and plain.mp3 read, before the clear, so both keys are known when it
    // runs.
    ASSERT_TRUE(wait_texture(red));
    (void)covers.get(none);
    ASSERT_TRUE(reads.wait_for(2));
    settle(100ms);
    const auto name = covers::texture_name(*covers::cover_key(red));
    ASSERT_NE(textures->image(name), nullptr);

    // After this clear, red is read and uploaded again under the same texture name. After the
    // second clear, one poll is enough for that texture to go.
    covers.clear();
    EXPECT_EQ(covers.size(), 0u);
    EXPECT_FALSE(covers.get(red)) << "asked again after a new library";
    (void)covers.get(none);
    ASSERT_TRUE(wait_texture(red));
    // Four reads in all: red.mp3 and plain.mp3 once before the clear and once after.
    ASSERT_TRUE(reads.wait_for(4)) << "both files read a second time";
    settle(100ms);
    EXPECT_NE(textures->image(name), nullptr) << "the answer after the clear is uploaded again";
    EXPECT_EQ(reads.seen().size(), 4u) << "both files read a second time";

    covers.clear();
    // The texture is checked after a single poll with the context that follows the clear.
    covers.poll(context);
    EXPECT_EQ(textures->image(name), nullptr) << "a forgotten key's texture is released";
}

TEST_F(CoverCache, AnAnswerArrivingAfterAClearIsStored) {
    covers.start(context.repainter(), reads.reader());
    reads.hold();
    const auto red = track("red.mp3", "Rouge");
    (void)covers.get(red);
    ASSERT_TRUE(reads.wait_for(1));
    // The read is under way, blocked in the reader, when the clear comes. Releasing it afterwards
    // lets its answer arrive into the emptied cache.
    covers.clear();
    reads.let_go();
    // Not asked again: the answer that comes in fills the key.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls until the late answer fills the key, with no get in between that could ask again.
    while (covers.size() == 0 && std::chrono::steady_clock::now() < deadline) {
        covers.poll(context);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(covers.get(red));
    settle(50ms);
    // One read: the key was filled by the answer in flight, not asked again.
    EXPECT_EQ(reads.seen().size(), 1u);
}

TEST_F(CoverCache, DroppingTheCoversDoesNotWaitForQueuedReads) {
    auto slow = std::make_unique<covers::Covers>();
    slow->start(context.repainter(), [](const std::filesystem::path&) {
        std::this_thread::sleep_for(200ms);
        return std::optional<platform::Image>();
    });
    // Ten album names make ten keys over the same file. At 200 ms a read, the queue holds about
    // two seconds of work.
    for (int i = 0; i < 10; ++i) (void)slow->get(track("plain.mp3", "Album " + std::to_string(i)));
    // Lets the first read start, so one is under way when the Covers is dropped.
    std::this_thread::sleep_for(20ms);
    const auto before = std::chrono::steady_clock::now();
    slow.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "only the read under way is waited for";
}

// A read that never ends (a decoder stuck in a crafted picture) must not keep the program from
// quitting: the Covers' end waits for it a moment, then leaves it behind.
TEST_F(CoverCache, DroppingTheCoversDoesNotWaitForAStuckRead) {
    struct Stuck {
        std::mutex mutex;
        std::condition_variable changed;
        bool reading = false, released = false, returned = false;
    };
    // Shared, so the stuck reader left behind on the loader's thread still has its state after the
    // test's locals are gone.
    const auto stuck = std::make_shared<Stuck>();
    auto covers_of_exit = std::make_unique<covers::Covers>();
    covers_of_exit->start(context.repainter(), [stuck](const std::filesystem::path&) {
        std::unique_lock lock(stuck->mutex);
        stuck->reading = true;
        stuck->changed.notify_all();
        stuck->changed.wait(lock, [&] { return stuck->released; });
        stuck->returned = true;
        stuck->changed.notify_all();
        return std::optional<platform::Image>();
    });
    (void)covers_of_exit->get(track("red.mp3", "Rouge"));
    {
        std::unique_lock lock(stuck->mutex);
        // Waits until the reader is inside and blocked, so the Covers is dropped with a read under
        // way.
        ASSERT_TRUE(stuck->changed.wait_for(lock, 5s, [&] { return stuck->reading; }));
    }
    // Should the Covers wait for the read, this lets it go after a while, so that the test fails
    // instead of hanging.
    std::thread release([stuck] {
        std::unique_lock lock(stuck->mutex);
        // If reset waits for the read, this wait runs out after 30 s and unblocks it, so waited
        // exceeds 10 s and the test fails rather than hangs. Otherwise it wakes when returned is
        // set.
        stuck->changed.wait_for(lock, 30s, [&] { return stuck->returned; });
        stuck->released = true;
        stuck->changed.notify_all();
    });
    const auto before = std::chrono::steady_clock::now();
    covers_of_exit.reset();
    const auto waited = std::chrono::steady_clock::now() - before;
    {
        std::lock_guard lock(stuck->mutex);
        // Checked before releasing: had reset waited for the read to end, returned would already
        // be true.
        EXPECT_FALSE(stuck->returned) << "the read was still stuck when the Covers ended";
        stuck->released = true;
        stuck->changed.notify_all();
    }
    release.join();
    EXPECT_LT(waited, 10s);
    // At least 200 ms: reset gives the read that long before leaving it.
    EXPECT_GE(waited, 200ms) << "a read under way gets its moment";
    std::unique_lock lock(stuck->mutex);
    // Once released, the read finishes on its own thread, with nobody waiting for it.
    EXPECT_TRUE(stuck->changed.wait_for(lock, 5s, [&] { return stuck->returned; })) << "the read ends alone";
}

// Without start there is no loader. get returns nothing and does not block, yet records the key,
// and asking twice for one track still gives one entry.
TEST(CoversIdle, WithoutALoaderNothingIsAnsweredAndNothingBlocks) {
    covers::Covers idle;
    library::Track t;
    t.album = "Album";
    t.path = "/nulle/part.mp3";
    EXPECT_FALSE(idle.get(t));
    EXPECT_FALSE(idle.get(t));
    EXPECT_EQ(idle.size(), 1u);
}

}  // namespace

#include "app/app.h"
#include "app/music_sources.h"

namespace {

TEST_F(CoverCache, ANewLibraryEmptiesTheCacheAndItsKeysAreReadAgain) {
    // App holds its own Covers. Once a library result is handled, that cache is emptied and red's
    // key is read again.
    app::App app;
    app.covers.start(context.repainter(), reads.reader());
    const auto red = track("red.mp3", "Rouge");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!app.covers.get(red) && std::chrono::steady_clock::now() < deadline) {
        app.covers.poll(context);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(app.covers.get(red));

    // library_result takes its result from library_rx, so the receiving end is moved into the app
    // and the sending end is kept here.
    auto [tx, rx] = platform::channel<app::LibraryResult>();
    app.library_rx = std::move(rx);
    (void)tx.send(library::Library{dir->path(), {red}, {{"Tout le dossier", {0}, 0, false}}});
    // Handling the new library sets app.library and empties the covers, so the get that follows
    // starts a second read of red.mp3.
    app::library_result(app);
    ASSERT_TRUE(app.library);
    EXPECT_EQ(app.covers.size(), 0u);
    EXPECT_FALSE(app.covers.get(red)) << "asked again";
    ASSERT_TRUE(reads.wait_for(2));
    EXPECT_EQ(reads.seen().size(), 2u);
}

}  // namespace
