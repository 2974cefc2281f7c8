// Opening files and choosing the probe's extension hint.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/cover.h"
#include "analysis/fixtures.h"
#include "platform/media/media_reader.h"

namespace {

using fixtures::q;
using fixtures::run;

// extension_hint returns the text after the last dot of the file name, with its case kept
// ("a.b.FLAC" gives "FLAC"), only when that text is not empty and is well-formed UTF-8. A name
// with no dot, one ending in a dot, or one whose only dot comes first gives no hint. So do stray
// bytes and the malformed sequences that the path names point to.
TEST(ExtensionHint, OnlyValidUtf8Extensions) {
    EXPECT_EQ(platform::extension_hint("/music/a.mp3"), "mp3");
    EXPECT_EQ(platform::extension_hint("/music/a.b.FLAC"), "FLAC");
    EXPECT_EQ(platform::extension_hint("/music/chanson.\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_FALSE(platform::extension_hint("/music/noext").has_value());
    EXPECT_FALSE(platform::extension_hint("/music/dot.").has_value());
    EXPECT_FALSE(platform::extension_hint("/music/.hidden").has_value());
    EXPECT_FALSE(platform::extension_hint("/music/bad.\xff\xfe").has_value());
    EXPECT_FALSE(platform::extension_hint("/music/overlong.\xc0\xaf").has_value());
    EXPECT_FALSE(platform::extension_hint("/music/cut.\xc3").has_value());
    EXPECT_FALSE(platform::extension_hint("/music/surrogate.\xed\xa0\x80").has_value());
}

// make_files writes a four-second stereo tone WAV and turns it into FLAC with sox and MP3 with
// lame; the tests below copy, rename, damage or load those two files.
class Probe : public fixtures::SuiteFiles<Probe> {
public:
    static bool make_files() {
        const auto src = *dir / "source.wav";
        fixtures::write_wav16(src, 44100, 2, fixtures::stereo_tones(44100, 4.0));
        // && stops at the first failure, so lame does not run when sox fails, and the suite then
        // reports that its files could not be made.
        const bool made = run("sox " + q(src) + " " + q(*dir / "a.flac")) &&
                          run("lame --quiet -b 128 " + q(src) + " " + q(*dir / "a.mp3"));
        return made;
    }
};

// Without a usable hint, or with a wrong one, the content decides.
TEST_F(Probe, ContentWinsOverMissingOrWrongExtension) {
    // Each pair copies a file to a name whose extension is missing, is not valid UTF-8, or names
    // the other codec, so the extension is either unusable or points the probe the wrong way.
    const std::pair<const char*, const char*> copies[] = {
        {"a.flac", "noext"}, {"a.flac", "bad.\xff"}, {"a.mp3", "really-mp3.flac"}, {"a.flac", "really-flac.mp3"}};
    for (const auto& [from, to] : copies) {
        SCOPED_TRACE(to);
        std::filesystem::copy_file(*dir / from, *dir / to, std::filesystem::copy_options::overwrite_existing);
        const auto r = analysis::load_with(*dir / to, std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error();
        // Four seconds at 44100 Hz is 176400 frames; the bound of 176300 lets at most 100 frames
        // go missing whichever way the file was named.
        EXPECT_GE(r->audio->frames, 44100u * 4 - 100);
    }
}

// A playlist's content names other files (or network addresses): the loader reads
// the file it was given and nothing else.
TEST_F(Probe, PlaylistsOpenNothingElse) {
    // An MPEG-TS segment with MP2 audio, named in the playlist by its absolute path; a loader that
    // followed the playlist would decode it and succeed.
    ASSERT_TRUE(run("ffmpeg -y -i " + q(*dir / "source.wav") + " -c:a mp2 -f mpegts " + q(*dir / "part.ts")));
    const auto list = *dir / "list.m3u8";
    const std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXTINF:4.0,\n" +
                             (dir->path() / "part.ts").string() + "\n#EXT-X-ENDLIST\n";
    fixtures::write_bytes(list, std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto r = analysis::load_with(list, std::nullopt);
    // gtest builds the message only when the expectation fails, so r->audio is read only when r
    // holds a value.
    EXPECT_FALSE(r.has_value()) << r->audio->frames << " frames read from the file the playlist names";
    EXPECT_FALSE(analysis::read_cover(list, 96).has_value());
}

// Only a regular file is a track: anything else is said for what it is, at once (a named pipe
// without a writer would make a read wait for ever), and has no cover.
TEST_F(Probe, SpecialFilesAreSaidForWhatTheyAre) {
    // The FIFO has an .mp3 name, so only its file type, not its name, can set it apart from a
    // track.
    const auto fifo = *dir / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(*dir / "dossier.mp3");
    // A symlink to a directory gets the directory message, so the type is checked after the link
    // is followed.
    std::filesystem::create_directory_symlink(*dir / "dossier.mp3", *dir / "lien.mp3");
    struct Case {
        std::filesystem::path path;
        const char* error;
    };
    // Like the FIFO, /dev/null is neither a regular file nor a directory, so both get the same
    // message.
    const Case cases[] = {
        {fifo, "fichier introuvable : ce n'est pas un fichier ordinaire"},
        {*dir / "dossier.mp3", "fichier introuvable : c'est un dossier"},
        {*dir / "lien.mp3", "fichier introuvable : c'est un dossier"},
        {"/dev/null", "fichier introuvable : ce n'est pas un fichier ordinaire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto r = analysis::load_with(c.path, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(analysis::read_cover(c.path, 96).has_value());
    }
}

// Loads run on several threads at once (loader, bulk analysis, covers).
TEST_F(Probe, ConcurrentLoadsAgree) {
    // The reference is decoded on this thread before any other thread starts, so later loads are
    // compared against a result made without contention.
    const auto reference = analysis::load_with(*dir / "a.flac", std::nullopt);
    ASSERT_TRUE(reference.has_value());
    std::atomic<int> same{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Odd threads load a.flac and must match the reference exactly in samples, key and
        // waveform; even threads load a.mp3 and only have to succeed. Every thread also reads a
        // cover and expects none.
        threads.emplace_back([&, t] {
            const auto path = *dir / (t % 2 ? "a.flac" : "a.mp3");
            const auto r = analysis::load_with(path, std::nullopt);
            const auto cover = analysis::read_cover(path, 96);
            if (r && !cover && (t % 2 == 0 || (r->audio->samples == reference->audio->samples &&
                                                r->key == reference->key && r->waveform == reference->waveform)))
                ++same;
        });
    }
    for (auto& th : threads) th.join();
    // Four counts means every thread's load and cover read agreed; the atomic counter keeps the
    // concurrent increments from being lost.
    EXPECT_EQ(same.load(), 4);
}

// Random damage anywhere in a file: a message or a track, never a crash.
TEST_F(Probe, RandomDamageNeverCrashes) {
    // The fixed seed makes the damage the same on every run, so a failure can be replayed.
    std::mt19937 rng(11);
    for (const char* name : {"a.flac", "a.mp3"}) {
        const auto original = fixtures::read_bytes(*dir / name);
        for (int round = 0; round < 12; ++round) {
            auto bytes = original;
            // The range ends at size - 1, so this needs a non-empty file; the sox and lame outputs
            // always have bytes.
            std::uniform_int_distribution<std::size_t> at(0, bytes.size() - 1);
            // Round r overwrites 1 + 4r bytes, from 1 in round 0 to 45 in round 11. A position can
            // be hit twice, and the value cut to a byte can equal the one already there, so fewer
            // bytes may really change.
            for (int k = 0; k < 1 + round * 4; ++k) bytes[at(rng)] = static_cast<std::uint8_t>(rng());
            const auto path = *dir / ("damaged-" + std::string(name));
            fixtures::write_bytes(path, bytes);
            const auto r = analysis::load_with(path, std::nullopt);
            // Both outcomes are accepted; a success must still be interleaved stereo with at least
            // one frame, and a failure must carry a message.
            if (r) {
                EXPECT_EQ(r->audio->samples.size(), r->audio->frames * 2);
                EXPECT_GT(r->audio->frames, 0u);
            } else {
                EXPECT_FALSE(r.error().empty());
            }
        }
    }
}

}  // namespace
