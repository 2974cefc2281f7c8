/*
 * Generates the screenshot tool's audio and library. Each groove is synthesized as 40 seconds of
 * interleaved stereo floats and written as a 16-bit WAV; a groove marked with a cover is then
 * re-encoded by ffmpeg into an MP3 with the generated PNG attached. make_media adds one library
 * track per groove, then extra entries that copy those tracks under other titles. Last, it
 * computes every search key and adds a playlist of all track indices. The grooves must come first,
 * since each extra entry copies tracks[i % 3].
 */
#include "media.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "analysis/fixtures.h"
#include "library/fold.h"
#include "platform/image/image.h"

namespace shots {
namespace {

constexpr std::uint32_t RATE = 44100;
// Every groove lasts 40 × 44100 = 1,764,000 frames, and each library entry reports the same 40000
// ms.
constexpr double SECONDS = 40;

struct Groove {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    double bpm;
    double root_hz;  // tonic of the pad and the bass
    bool minor;
    bool cover;  // made into an MP3 with an embedded picture
};

// A kick on every beat, a hat between beats, a bass on beats 1 and 3 and a held triad; the kick
// drops out for eight beats in the middle so that the overview has a shape.
std::vector<float> groove(const Groove& g) {
    // The output holds two floats per frame, left then right.
    const auto frames = static_cast<std::size_t>(SECONDS * RATE);
    const double beat = 60.0 / g.bpm;
    // A minor third is 3 semitones (ratio ≈ 1.189) and a major third is 4 (≈ 1.260); the fifth
    // below is 7 (≈ 1.498).
    const double third = g.minor ? std::pow(2.0, 3.0 / 12) : std::pow(2.0, 4.0 / 12);
    const double fifth = std::pow(2.0, 7.0 / 12);
    const double two_pi = 2 * std::numbers::pi;
    // A linear congruential generator with a fixed seed, so every run writes the same hats.
    std::uint32_t noise = 0x12345678u;
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double in_beat = std::fmod(t, beat);
        // Whole beats since the start; at 124 bpm the breakdown beats 32 to 39 fall between about
        // 15.5 s and 19.4 s.
        const auto beat_index = static_cast<long>(t / beat);
        const bool breakdown = beat_index >= 32 && beat_index < 40;
        double mono = 0;
        if (!breakdown) {
            // The kick's pitch falls from 110 Hz at the beat towards 50 Hz, while its level
            // decays.
            const double sweep = 50 + 60 * std::exp(-in_beat * 30);
            mono += 0.7 * std::sin(two_pi * sweep * in_beat) * std::exp(-in_beat * 7);
        }
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits of the state, scaled to [-1, 1).
        const double white = static_cast<double>(noise >> 8) / double(1u << 24) * 2 - 1;
        // Time since the half beat, so the hat peaks midway between kicks.
        const double off = std::fmod(t + beat / 2, beat);
        mono += 0.12 * white * std::exp(-off * 45);
        // The bass sounds an octave below the root on even beats, that is beats 1 and 3 of each
        // four.
        if (beat_index % 2 == 0) mono += 0.25 * std::sin(two_pi * g.root_hz / 2 * t) * std::exp(-in_beat * 3);
        const double pad = std::sin(two_pi * g.root_hz * t) + std::sin(two_pi * g.root_hz * third * t) +
                           std::sin(two_pi * g.root_hz * fifth * t);
        // The pad swings between 0.2 and 0.8 pan over a 10-second cycle; the left channel gets 1 −
        // pan of it.
        const double pan = 0.5 + 0.3 * std::sin(two_pi * 0.1 * t);
        out[2 * i] = static_cast<float>(mono + 0.07 * pad * (1 - pan));
        out[2 * i + 1] = static_cast<float>(mono + 0.07 * pad * pan);
    }
    return out;
}

// A square cover: diagonal bands of reds and a pale disc.
platform::Image cover_picture() {
    constexpr std::uint32_t side = 256;
    platform::Image image{side, side, std::vector<std::uint8_t>(side * side * 4)};
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const bool band = ((x + y) / 32) % 2 == 0;
            const double dx = x - 170.0;
            const double dy = y - 90.0;
            const bool disc = dx * dx + dy * dy < 50.0 * 50.0;
            // RGBA, four bytes per pixel, rows top to bottom.
            std::uint8_t* p = &image.rgba[(y * side + x) * 4];
            p[0] = disc ? 242 : band ? 200 : 60;
            p[1] = disc ? 226 : band ? 40 : 12;
            p[2] = disc ? 200 : band ? 52 : 20;
            p[3] = 255;
        }
    }
    return image;
}

const Groove GROOVES[] = {
    {"minuit.mp3", "Minuit à Lisbonne", "Les Nuits Fauves", "Ports d'attache", 124, 220.0, true, true},
    {"martyrs.wav", "Rue des Martyrs", "Céleste Orange", "Pavés", 128, 261.63, false, false},
    {"basse.wav", "Basse fréquence", "Duo Vermillon", "Sous-sol", 174, 164.81, true, false},
};

// Further library entries, sharing the generated files.
const char* const TITLES[] = {
    "Néons sur la Seine", "Dernier métro",  "Chaleur tournante", "Quai numéro 9", "Poussière d'étoiles",
    "L'heure bleue",      "Corps céleste",  "Marée haute",       "Sirènes",       "Rive gauche",
    "Train de nuit",      "Ciel de braise", "Belleville",        "Les Lilas",     "Écho lointain",
    "Fièvre du samedi",   "Rouge cinabre",  "Onde courte"};
const char* const ARTISTS[] = {"Les Nuits Fauves", "Céleste Orange", "Duo Vermillon",
                               "Kaori & Lune",     "Marcel Dub",     "Anaïs K."};

}  // namespace

std::expected<Media, std::string> make_media(const std::filesystem::path& folder) {
    Media media;
    media.library.source = folder;
    const auto picture = folder / "pochette.png";
    // The picture is written first because the MP3 step embeds it.
    if (!platform::write_png(cover_picture(), picture)) return std::unexpected("pochette non écrite");
    for (const Groove& g : GROOVES) {
        const auto wav = folder / (std::string(g.file) + ".wav");
        const auto path = folder / g.file;
        // A cover groove is written to a side WAV that ffmpeg encodes into `path`; the others are
        // written at `path` directly.
        fixtures::write_wav16(g.cover ? wav : path, RATE, 2, groove(g));
        if (g.cover) {
            const std::string command = fmt::format(
                "ffmpeg -v error -y -i {} -i {} -map 0 -map 1 -c:a libmp3lame -b:a 192k -id3v2_version 3 "
                "-disposition:v attached_pic {}",
                fixtures::q(wav), fixtures::q(picture), fixtures::q(path));
            if (!fixtures::run(command)) return std::unexpected("ffmpeg n'a pas fait " + path.string());
        }
        library::Track track;
        track.title = g.title;
        track.artist = g.artist;
        track.album = g.album;
        track.bpm = static_cast<std::int64_t>(g.bpm);
        track.duration_ms = static_cast<std::uint64_t>(SECONDS * 1000);
        track.path = path;
        media.library.tracks.push_back(std::move(track));
    }
    for (std::size_t i = 0; i < std::size(TITLES); ++i) {
        // Copying a groove's track shares its file, bpm and duration; entry 4, for instance,
        // copies track 1.
        library::Track track = media.library.tracks[i % std::size(GROOVES)];
        track.title = TITLES[i];
        track.artist = ARTISTS[i % std::size(ARTISTS)];
        // Entries 0–3 form Volume 1, and so on up to entries 16–17 in Volume 5, each numbered 1 to
        // 4 within its volume.
        track.album = fmt::format("Volume {}", i / 4 + 1);
        track.year = 2015 + static_cast<std::int64_t>(i % 9);
        track.track_number = static_cast<std::int64_t>(i % 4 + 1);
        track.album_artist = "Artistes variés";  // each volume is a compilation of four
        media.library.tracks.push_back(std::move(track));
    }
    // As the loaders do: the search keys once every track is read.
    for (library::Track& t : media.library.tracks) {
        // Keys are folded only after the loop above, so the copied entries get keys for their own
        // titles.
        t.search_key = library::fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
    }
    library::Playlist all{library::ALL_MUSIC, {}, 0, false};
    // 3 grooves plus 18 titles give indices 0 to 20.
    for (std::size_t i = 0; i < media.library.tracks.size(); ++i) all.tracks.push_back(i);
    media.library.playlists.push_back(std::move(all));
    return media;
}

}  // namespace shots
