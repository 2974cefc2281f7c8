#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/fixtures.h"
#include "scan/tags.h"
#include "support/hostile_files.h"

namespace {

namespace fs = std::filesystem;
using fixtures::q;
using fixtures::run;

// One second of tones in several containers, tagged the way common taggers and FFmpeg write them.
class ScanTags : public fixtures::SuiteFiles<ScanTags> {
public:
    static bool make_files() {
        const fs::path wav = *dir / "tone.wav";
        fixtures::write_wav16(wav, 44100, 2, fixtures::stereo_tones(44100, 1.0));
        const std::string s = q(wav);
        const std::string ff = "ffmpeg -y -v error -i " + s + " ";
        return run(ff + "-metadata title='Un titre' -metadata artist='Artiste' -metadata album='Album' "
                        "-metadata album_artist='Artiste d album' -metadata genre=House -metadata date=2004 "
                        "-metadata track=4/12 -metadata TBPM=128 " + q(*dir / "tagged.mp3")) &&
               run(ff + "-metadata TITLE='Été' -metadata ARTIST=Flac -metadata date='c. 1999' "
                        "-metadata RELEASEDATE=2001-03-05 -metadata track=7 -metadata BPM=124.00 " +
                   q(*dir / "tagged.flac")) &&
               run(ff + "-c:a libvorbis -metadata title=Vorbis -metadata album_artist=AA -metadata genre=Techno "
                        "-metadata track=03 " + q(*dir / "tagged.ogg")) &&
               run(ff + "-c:a aac -metadata title=Aac -metadata artist=M4a -metadata date=2010-05-01 "
                        "-metadata track=2 " + q(*dir / "tagged.m4a")) &&
               // Vorbis comments in Windows-1252, as older taggers wrote them.
               run(ff + "-metadata title='Caf\xe9 del Mar \x96 Don\x92t' -metadata artist='Ren\xe9\x85' " +
                   q(*dir / "latin1.flac")) &&
               run(ff + q(*dir / "plain.aiff")) &&
               run(ff + "-write_xing 0 -metadata title=SansXing " + q(*dir / "noxing.mp3")) &&
               run(ff + "-c:a aac -f adts " + q(*dir / "raw.aac")) &&
               run("cp " + s + " " + q(*dir / "Cafe\xcc\x81.wav")) &&
               run("cp " + s + " " + q(*dir / "caf\xe9.wav"));
    }
};

TEST_F(ScanTags, TagsAndDurationOfEachFormat) {
    struct Case {
        const char* file;
        std::string title, artist, album, album_artist, genre;
        std::optional<std::int64_t> year, track, bpm;
    };
    const Case cases[] = {
        {"tagged.mp3", "Un titre", "Artiste", "Album", "Artiste d album", "House", 2004, 4, 128},
        // The first date does not read as a year, the release date does; "124.00" gives whole beats.
        {"tagged.flac", "Été", "Flac", "", "", "", 2001, 7, 124},
        {"tagged.ogg", "Vorbis", "", "", "AA", "Techno", std::nullopt, 3, std::nullopt},
        {"tagged.m4a", "Aac", "M4a", "", "", "", 2010, 2, std::nullopt},
        {"latin1.flac", "Café del Mar – Don’t", "René…", "", "", "", std::nullopt, std::nullopt, std::nullopt},
        // No duration in the header: estimated from the stream.
        {"noxing.mp3", "SansXing", "", "", "", "", std::nullopt, std::nullopt, std::nullopt},
        {"raw.aac", "raw", "", "", "", "", std::nullopt, std::nullopt, std::nullopt},
        // No tags: the file name without its extension, in composed form.
        {"plain.aiff", "plain", "", "", "", "", std::nullopt, std::nullopt, std::nullopt},
        {"Cafe\xcc\x81.wav", "Caf\xc3\xa9", "", "", "", "", std::nullopt, std::nullopt, std::nullopt},
        {"caf\xe9.wav", "caf\xef\xbf\xbd", "", "", "", "", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const library::Track t = scan::read_tags(*dir / c.file);
        EXPECT_EQ(t.path, *dir / c.file);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.artist, c.artist);
        EXPECT_EQ(t.album, c.album);
        EXPECT_EQ(t.album_artist, c.album_artist);
        EXPECT_EQ(t.genre, c.genre);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.track_number, c.track);
        EXPECT_EQ(t.bpm, c.bpm);
        EXPECT_FALSE(t.disc_number) << "the disc number is not read";
        EXPECT_NEAR(static_cast<double>(t.duration_ms), 1000.0, 60.0);
    }
}

// Files made here need no encoder: these tests start at once.
class ScanTagsOfOddFiles : public ::testing::Test {
protected:
    fixtures::TempDir folder;
    const fs::path* dir = &folder.path();
};

TEST_F(ScanTagsOfOddFiles, FilesTheDecoderCannotReadKeepTheirNameAndNoDuration) {
    fixtures::write_bytes(*dir / "empty.mp3", {});
    std::vector<std::uint8_t> junk(50000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
    fixtures::write_bytes(*dir / "garbage.flac", junk);
    fs::create_symlink("nowhere.mp3", *dir / "gone.mp3");
    fs::create_symlink("loop.mp3", *dir / "loop.mp3");
    ASSERT_EQ(::mkfifo((*dir / "x.mp3").c_str(), 0644), 0);

    for (const char* name : {"empty.mp3", "garbage.flac", "gone.mp3", "loop.mp3", "x.mp3", "absent.ogg"}) {
        SCOPED_TRACE(name);
        const library::Track t = scan::read_tags(*dir / name);
        EXPECT_EQ(t.title, fs::path(name).stem().string());
        EXPECT_EQ(t.path, *dir / name);
        EXPECT_EQ(t.duration_ms, 0u);
        EXPECT_TRUE(t.artist.empty());
    }
}

// ID3 frames marked UTF-8 (or Latin-1) whose bytes are Windows-1252, as the taggers of that
// system write them: every text field comes out as UTF-8, its punctuation as punctuation rather
// than invisible controls; UTF-8 text is kept as it is.
TEST_F(ScanTagsOfOddFiles, TagTextThatIsNotUtf8IsReadAsWindows1252) {
    using hostile::text_frame;
    struct Case {
        const char* id;
        std::string bytes;
        std::uint8_t encoding;
        std::string text;
    };
    const Case cases[] = {
        {"TIT2", "Don\x92t Caf\xe9", 3, "Don’t Café"},
        {"TPE1", "Ren\xe9 \x96 \x93Live\x94", 3, "René – “Live”"},
        {"TALB", "D\xe9j\xe0 vu\x85 \x80", 0, "Déjà vu… €"},
        {"TPE2", "\xc3\x89t\xc3\xa9", 3, "Été"},
        {"TCON", "Ann\xe9\x65s 80 \xc3\xa9", 3, "Ann\xc3\xa9\x65s 80 \xc3\x83\xc2\xa9"},
    };
    std::vector<hostile::Id3Frame> frames;
    for (const Case& c : cases) frames.push_back(text_frame(c.id, c.bytes, c.encoding));
    fixtures::write_bytes(*dir / "latin.mp3", hostile::mp3(frames));
    const library::Track t = scan::read_tags(*dir / "latin.mp3");
    EXPECT_EQ(t.title, cases[0].text);
    EXPECT_EQ(t.artist, cases[1].text);
    EXPECT_EQ(t.album, cases[2].text) << "a frame marked Latin-1";
    EXPECT_EQ(t.album_artist, cases[3].text);
    EXPECT_EQ(t.genre, cases[4].text) << "a text mixing both is read as Windows-1252 whole";
}

// An MP3 with only an ID3v1 tag (fixed fields of 30 bytes, no encoding of their own), written by
// a Windows tagger.
TEST_F(ScanTagsOfOddFiles, Id3v1TextIsReadAsWindows1252) {
    const auto field = [](std::string text, std::size_t size) {
        text.resize(size, '\0');
        return text;
    };
    const std::string v1 = "TAG" + field("Don\x92t Stop \x96 Caf\xe9", 30) + field("\x93Les \xc9toiles\x94", 30) +
                           field("Best of\x85", 30) + "1999" + field("", 30) + "\xff";
    hostile::Bytes bytes = hostile::mp3({});
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    fixtures::write_bytes(*dir / "v1.mp3", bytes);
    const library::Track t = scan::read_tags(*dir / "v1.mp3");
    EXPECT_EQ(t.title, "Don’t Stop – Café");
    EXPECT_EQ(t.artist, "“Les Étoiles”");
    EXPECT_EQ(t.album, "Best of…");
    EXPECT_EQ(t.year, 1999);
}

// Taggers often keep an ID3v1 tag at the end of the file beside an ID3v2 tag that holds only
// some fields: each field the ID3v2 tag lacks comes from the ID3v1 tag, and a field both hold is
// the ID3v2 one.
TEST_F(ScanTagsOfOddFiles, EachFieldTheId3v2TagLacksComesFromTheId3v1Tag) {
    using hostile::text_frame;
    const auto field = [](std::string text, std::size_t size) {
        text.resize(size, '\0');
        return text;
    };
    // ID3v1.1: the comment's last two bytes hold a zero and the track number; genre 8 is Jazz.
    const std::string v1 = "TAG" + field("Titre v1", 30) + field("Artiste v1", 30) + field("Caf\xe9 v1", 30) +
                           "1999" + field("", 28) + '\0' + '\x07' + '\x08';
    struct Case {
        const char* name;
        std::vector<hostile::Id3Frame> v2;
        std::string title, artist, album, genre;
        std::optional<std::int64_t> year, track;
    };
    const Case cases[] = {
        {"no title in ID3v2", {text_frame("TPE1", "Artiste v2")}, "Titre v1", "Artiste v2", "Café v1", "Jazz", 1999, 7},
        {"only a tempo in ID3v2", {text_frame("TBPM", "128")}, "Titre v1", "Artiste v1", "Café v1", "Jazz", 1999, 7},
        {"every field in ID3v2",
         {text_frame("TIT2", "Titre v2"), text_frame("TPE1", "Artiste v2"), text_frame("TALB", "Album v2"),
          text_frame("TCON", "House"), text_frame("TYER", "2004"), text_frame("TRCK", "3")},
         "Titre v2", "Artiste v2", "Album v2", "House", 2004, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostile::Bytes bytes = hostile::mp3(c.v2);
        bytes.insert(bytes.end(), v1.begin(), v1.end());
        fixtures::write_bytes(*dir / "both.mp3", bytes);
        const library::Track t = scan::read_tags(*dir / "both.mp3");
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.artist, c.artist);
        EXPECT_EQ(t.album, c.album);
        EXPECT_EQ(t.genre, c.genre);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.track_number, c.track);
        EXPECT_NEAR(static_cast<double>(t.duration_ms), 1000.0, 60.0);
    }
    // Without an ID3v1 tag, the file's name stays the title.
    fixtures::write_bytes(*dir / "sans v1.mp3", hostile::mp3({text_frame("TPE1", "Artiste v2")}));
    EXPECT_EQ(scan::read_tags(*dir / "sans v1.mp3").title, "sans v1");
}

// A named pipe whose writer never writes would block any read of it forever.
TEST_F(ScanTagsOfOddFiles, APipeWithASilentWriterDoesNotHoldTheReader) {
    const fs::path pipe = *dir / "held.mp3";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    auto reading = std::async(std::launch::async, [&] { return scan::read_tags(pipe); });
    const bool returned = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ::close(writer);  // lets a blocked read end, so the test itself ends
    ASSERT_TRUE(returned) << "read_tags waited on the pipe";
    EXPECT_EQ(reading.get().title, "held");
}

TEST_F(ScanTagsOfOddFiles, ModificationTimeInWholeSecondsAndZeroWhenUnreadable) {
    const fs::path file = *dir / "tone.wav";
    fixtures::write_wav16(file, 44100, 2, fixtures::stereo_tones(44100, 0.1));
    struct timespec times[2] = {{1'600'000'000, 900'000'000}, {1'700'000'123, 999'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(scan::mtime(file), 1'700'000'123u);
    EXPECT_EQ(scan::mtime(*dir / "absent.wav"), 0u);
}

}  // namespace
