// Test and benchmark helper: writes a music-library export shaped like the ones the Music
// application writes (about 36 keys a track in its key order, tab indentation, accented and
// non-Latin names, every location percent-encoded, "&" written as "&#38;", the library's own
// lists with every track), deterministic for a given seed on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

namespace test_support {

// How much the export holds. The defaults give 1000 tracks, 20 playlists with 2500 items in each
// non-folder playlist, plus the two own lists.
struct ExportShape {
    int tracks = 1000;
    int playlists = 20;      // user playlists: every fifth one a folder holding the next four
    // Items in each non-folder playlist, drawn at random from the tracks, so a track may appear
    // more than once in one list.
    int playlist_items = 2500;
    bool own_lists = true;   // the "Library" master list and the "Music" list, each with every track
    // Same seed, same bytes: only std::mt19937, whose sequence the standard fixes, and `%` on its
    // raw output are used, never library distributions, whose results vary between standard
    // libraries.
    std::uint32_t seed = 42;
};

namespace export_detail {

// Mixes plain ASCII words, accented and non-Latin UTF-8 words, and words holding "&", "<" and ">",
// so names exercise both the XML escapes and the URL encoding.
inline const char* const WORDS[] = {"love", "night", "dance", "city", "été", "cœur", "fire", "dream", "soleil",
                                    "rain", "Ölüm", "blue", "électrique", "midnight", "ocean", "gold", "shadow",
                                    "river", "Ναός", "heart", "storm", "light", "velvet", "noir", "echo", "wild",
                                    "stone", "silver", "garden", "mirror", "Rock & Roll", "Señor", "naïve",
                                    "東京", "Straße", "<live>"};
constexpr std::size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

// Always two draws per word: the capitalisation test calls rng() before checking the letter, so
// the sequence does not depend on which word came out. Only an ASCII lowercase first byte is
// capitalised (one draw in three), so a UTF-8 lead byte such as the one of "été" is left alone.
inline std::string phrase(std::mt19937& rng, int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i) out += ' ';
        std::string w = WORDS[rng() % WORD_COUNT];
        if (rng() % 3 == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
        out += w;
    }
    return out;
}

// The property-list writer's escapes.
inline std::string xml(const std::string& s) {
    // Only "&", "<" and ">" are replaced, e.g. "<live>" becomes "&#60;live&#62;"; quotes stay as
    // they are.
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '&') out += "&#38;";
        else if (c == '<') out += "&#60;";
        else if (c == '>') out += "&#62;";
        else out += c;
    }
    return out;
}

// Every byte but the unreserved ones and "/" as %XX, as file URLs are written.
inline std::string url(const std::string& s) {
    std::string out;
    // Works byte by byte, so a UTF-8 character becomes one %XX per byte: "é" becomes "%C3%A9", and
    // "Rock & Roll" becomes "Rock%20%26%20Roll".
    for (unsigned char c : s) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace export_detail

// Writes the export to `path`. Track ids are 1000, 1002, ...; tracks every 97th a podcast,
// every 211th a stream ("URL"), every 307th a music video, the rest music files.
inline void write_library_export(const std::filesystem::path& path, const ExportShape& shape) {
    using namespace export_detail;
    // Binary mode keeps "\n" from being translated on any platform, so the bytes match for a given
    // seed.
    std::ofstream out(path, std::ios::binary);
    std::mt19937 rng(shape.seed);
    // Each track is built in full in this buffer, which is cleared for each track, and then
    // written with a single stream insertion.
    std::string buffer;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Major Version</key><integer>1</integer>\n\t<key>Minor Version</key><integer>1</integer>\n"
           "\t<key>Date</key><date>2024-05-06T07:08:09Z</date>\n"
           "\t<key>Application Version</key><string>1.4.5.7</string>\n"
           "\t<key>Features</key><integer>5</integer>\n\t<key>Show Content Ratings</key><true/>\n"
           "\t<key>Music Folder</key><string>file:///Users/dj/Music/Music/Media.localized/</string>\n"
           "\t<key>Library Persistent ID</key><string>0123456789ABCDEF</string>\n"
           "\t<key>Tracks</key>\n\t<dict>\n";
    // Each value comes from its own draw, in a fixed order. Adding, removing or moving a draw
    // changes every track and playlist generated after it.
    for (int i = 0; i < shape.tracks; ++i) {
        // Even ids only: i = 0 gives 1000 and i = 3 gives 1006. The playlists below rebuild ids
        // with the same formula.
        const int id = 1000 + i * 2;
        const std::string artist = phrase(rng, 2);
        const std::string album = phrase(rng, 3);
        const std::string title = phrase(rng, 1 + static_cast<int>(rng() % 4));
        // Three tracks in four get an Album Artist key and one in ten a Compilation key, so the
        // number of keys varies from track to track.
        const bool album_artist = rng() % 4 != 0;
        const bool compilation = rng() % 10 == 0;
        const unsigned number = 1 + rng() % 12;
        // One draw per statement: the order in which function arguments are evaluated is unspecified.
        const bool electro = rng() % 2 != 0;
        const unsigned size = 5000000 + rng() % 10000000;
        const unsigned duration = 120000 + rng() % 300000;
        const unsigned disc = 1 + rng() % 2;
        const unsigned year = 1970 + rng() % 55;
        const unsigned bpm = 90 + rng() % 60;
        const unsigned plays = rng() % 50;
        const std::uint64_t high = rng();
        // Two 32-bit draws make one 64-bit id, which is written below as 16 uppercase hex digits.
        const std::uint64_t persistent_id = (high << 32) | rng();
        buffer.clear();
        fmt::format_to(std::back_inserter(buffer),
                       "\t\t<key>{0}</key>\n\t\t<dict>\n"
                       "\t\t\t<key>Track ID</key><integer>{0}</integer>\n"
                       "\t\t\t<key>Name</key><string>{1}</string>\n"
                       "\t\t\t<key>Artist</key><string>{2}</string>\n",
                       id, xml(title), xml(artist));
        // Written between Artist and Composer, so the keys stay in the order the export uses.
        if (album_artist) fmt::format_to(std::back_inserter(buffer), "\t\t\t<key>Album Artist</key><string>{}</string>\n", xml(artist));
        fmt::format_to(
            std::back_inserter(buffer),
            "\t\t\t<key>Composer</key><string>{0}</string>\n"
            "\t\t\t<key>Album</key><string>{1}</string>\n"
            "\t\t\t<key>Genre</key><string>{2}</string>\n"
            "\t\t\t<key>Kind</key><string>{3}</string>\n"
            "\t\t\t<key>Size</key><integer>{4}</integer>\n"
            "\t\t\t<key>Total Time</key><integer>{5}</integer>\n"
            "\t\t\t<key>Disc Number</key><integer>{6}</integer>\n"
            "\t\t\t<key>Disc Count</key><integer>2</integer>\n"
            "\t\t\t<key>Track Number</key><integer>{7}</integer>\n"
            "\t\t\t<key>Track Count</key><integer>12</integer>\n"
            "\t\t\t<key>Year</key><integer>{8}</integer>\n"
            "\t\t\t<key>BPM</key><integer>{9}</integer>\n"
            "\t\t\t<key>Date Modified</key><date>2021-03-04T10:11:12Z</date>\n"
            "\t\t\t<key>Date Added</key><date>2021-03-04T10:11:12Z</date>\n"
            "\t\t\t<key>Bit Rate</key><integer>320</integer>\n"
            "\t\t\t<key>Sample Rate</key><integer>44100</integer>\n"
            "\t\t\t<key>Comments</key><string>Remastered edition, bought on vinyl first and then ripped at "
            "320 kbit/s for the club sets of the summer tour</string>\n"
            "\t\t\t<key>Play Count</key><integer>{10}</integer>\n"
            "\t\t\t<key>Play Date</key><integer>3698765432</integer>\n"
            "\t\t\t<key>Play Date UTC</key><date>2021-03-05T20:21:22Z</date>\n"
            "\t\t\t<key>Skip Count</key><integer>1</integer>\n"
            "\t\t\t<key>Skip Date</key><date>2021-03-06T20:21:22Z</date>\n"
            "\t\t\t<key>Release Date</key><date>2019-01-01T00:00:00Z</date>\n"
            "\t\t\t<key>Normalization</key><integer>1234</integer>\n",
            xml(artist), xml(album), electro ? "Électro" : "House", "Fichier audio MPEG", size, duration, disc,
            number, year, bpm, plays);
        if (compilation) buffer += "\t\t\t<key>Compilation</key><true/>\n";
        fmt::format_to(std::back_inserter(buffer),
                       "\t\t\t<key>Artwork Count</key><integer>1</integer>\n"
                       "\t\t\t<key>Sort Album</key><string>{1}</string>\n"
                       "\t\t\t<key>Sort Artist</key><string>{0}</string>\n"
                       "\t\t\t<key>Sort Name</key><string>{2}</string>\n"
                       "\t\t\t<key>Persistent ID</key><string>{3:016X}</string>\n",
                       xml(artist), xml(album), xml(title), persistent_id);
        // Counted from 0, so the first podcast is i = 96, the first stream i = 210 and the first
        // music video i = 306. The else-if order gives a podcast precedence over a stream or video
        // on the same index.
        if (i % 97 == 96) {
            buffer += "\t\t\t<key>Podcast</key><true/>\n\t\t\t<key>Track Type</key><string>File</string>\n";
        } else if (i % 211 == 210) {
            buffer += "\t\t\t<key>Track Type</key><string>URL</string>\n"
                      "\t\t\t<key>Location</key><string>http://radio.example/stream.mp3</string>\n";
        } else if (i % 307 == 306) {
            buffer += "\t\t\t<key>Has Video</key><true/>\n\t\t\t<key>Music Video</key><true/>\n"
                      "\t\t\t<key>Track Type</key><string>File</string>\n";
        } else {
            buffer += "\t\t\t<key>Track Type</key><string>File</string>\n";
        }
        // A stream already got its http Location above, so only the other tracks get a file
        // location.
        if (i % 211 != 210) {
            // The track number is zero-padded to two digits and the disc prefix alternates 1 and 2
            // with i. E.g. i = 5, number 3 gives ".../2-03%20<title>.mp3".
            fmt::format_to(std::back_inserter(buffer),
                           "\t\t\t<key>Location</key><string>file:///Users/dj/Music/Music/Media.localized/Music/"
                           "{}/{}/{}-{:02}%20{}.mp3</string>\n",
                           xml(url(artist)), xml(url(album)), 1 + i % 2, number, xml(url(title)));
        }
        buffer += "\t\t\t<key>File Folder Count</key><integer>5</integer>\n"
                  "\t\t\t<key>Library Folder Count</key><integer>1</integer>\n\t\t</dict>\n";
        out << buffer;
    }
    // The playlist array follows the track dictionary, and every track id referenced below lies in
    // 1000 .. 1000 + 2·(tracks − 1).
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    // Lists every track once, in id order. It makes no draws, so the two own lists do not shift
    // the random sequence.
    auto all_items = [&]() {
        for (int k = 0; k < shape.tracks; ++k) {
            out << fmt::format("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>{}</integer>\n\t\t\t\t</dict>\n",
                               1000 + k * 2);
        }
    };
    // Without the own lists, the array starts straight with the user playlists, and those keep
    // their numbering.
    if (shape.own_lists) {
        out << "\t\t<dict>\n\t\t\t<key>Master</key><true/>\n\t\t\t<key>Playlist ID</key><integer>80000</integer>\n"
               "\t\t\t<key>Playlist Persistent ID</key><string>AAAAAAAAAAAAAAA1</string>\n"
               "\t\t\t<key>All Items</key><true/>\n\t\t\t<key>Visible</key><false/>\n"
               "\t\t\t<key>Name</key><string>Library</string>\n"
               "\t\t\t<key>Description</key><string></string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        all_items();
        out << "\t\t\t</array>\n\t\t</dict>\n";
        out << "\t\t<dict>\n\t\t\t<key>Name</key><string>Musique</string>\n"
               "\t\t\t<key>Description</key><string></string>\n"
               "\t\t\t<key>Playlist ID</key><integer>80001</integer>\n"
               "\t\t\t<key>Playlist Persistent ID</key><string>AAAAAAAAAAAAAAA2</string>\n"
               "\t\t\t<key>Distinguished Kind</key><integer>4</integer>\n"
               "\t\t\t<key>Music</key><true/>\n\t\t\t<key>All Items</key><true/>\n"
               "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        all_items();
        out << "\t\t\t</array>\n\t\t</dict>\n";
    }
    // Playlists 0, 5, 10 … are folders, and each of the next four names its folder as parent. E.g.
    // p = 7 has Persistent ID PL00000000000007 and parent PL00000000000005, and p = 10 is the
    // folder "Soirées 2".
    for (int p = 0; p < shape.playlists; ++p) {
        const bool folder = p % 5 == 0;
        out << fmt::format("\t\t<dict>\n\t\t\t<key>Name</key><string>{}</string>\n"
                           "\t\t\t<key>Description</key><string></string>\n"
                           "\t\t\t<key>Playlist ID</key><integer>{}</integer>\n"
                           "\t\t\t<key>Playlist Persistent ID</key><string>PL{:014}</string>\n",
                           folder ? fmt::format("Soirées {}", p / 5) : fmt::format("Liste {} – {}", p, xml(phrase(rng, 2))),
                           90000 + p, p);  // phrase() is the only draw in this call
        if (!folder) out << fmt::format("\t\t\t<key>Parent Persistent ID</key><string>PL{:014}</string>\n", p - p % 5);
        if (folder) out << "\t\t\t<key>Folder</key><true/>\n";
        out << "\t\t\t<key>All Items</key><true/>\n";
        // A folder carries no Playlist Items array, so its entry ends here.
        if (folder) {
            out << "\t\t</dict>\n";
            continue;
        }
        out << "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        // Each item draws once, so a list's contents depend on every draw made before it,
        // including the title drawn for it.
        for (int k = 0; k < shape.playlist_items; ++k) {
            out << fmt::format("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>{}</integer>\n\t\t\t\t</dict>\n",
                               1000 + static_cast<int>(rng() % static_cast<unsigned>(shape.tracks)) * 2);
        }
        out << "\t\t\t</array>\n\t\t</dict>\n";
    }
    // Closes the array, the top-level dict and the plist in the order they were opened.
    out << "\t</array>\n</dict>\n</plist>\n";
}

}  // namespace test_support
