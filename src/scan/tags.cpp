#include "scan/tags.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "library/fold.h"
#include "memory/mtime.h"
#include "platform/media/media_reader.h"
#include "platform/text/utf8.h"

namespace scan {

namespace {

enum class Field { None, Title, Artist, Album, AlbumArtist, Genre, Bpm, TrackNumber, Date };
constexpr std::size_t FIELDS = static_cast<std::size_t>(Field::Date) + 1;

bool same_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The meaning of a tag by the names FFmpeg's demuxers give it (ID3v2 frames they do not rename,
// Vorbis comments and APE items keep their own, in any case).
Field field_of(std::string_view key) {
    struct Name {
        std::string_view key;
        Field field;
    };
    static constexpr Name NAMES[] = {
        {"title", Field::Title},         {"artist", Field::Artist},
        {"album", Field::Album},         {"album_artist", Field::AlbumArtist},
        {"albumartist", Field::AlbumArtist}, {"album artist", Field::AlbumArtist},
        {"genre", Field::Genre},         {"TBPM", Field::Bpm},
        {"bpm", Field::Bpm},             {"tmpo", Field::Bpm},
        {"track", Field::TrackNumber},   {"tracknumber", Field::TrackNumber},
        {"date", Field::Date},           {"year", Field::Date},
        {"TDRC", Field::Date},           {"TDRL", Field::Date},
        {"TYER", Field::Date},           {"releasedate", Field::Date},
    };
    for (const Name& name : NAMES) {
        if (same_ascii_case(key, name.key)) return name.field;
    }
    return Field::None;
}

// Return: the unsigned decimal number at the start of `text` (spaces around it allowed) and the
// text after it.
std::optional<std::pair<std::int64_t, std::string_view>> leading_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value > INT64_MAX) return std::nullopt;
    return std::pair{static_cast<std::int64_t>(value), text.substr(static_cast<std::size_t>(end - text.data()))};
}

// "4" or "4/12" (track 4 of 12).
std::optional<std::int64_t> track_number_of(std::string_view text) {
    const auto number = leading_number(text);
    if (!number || !(number->second.empty() || number->second.starts_with('/'))) return std::nullopt;
    return number->first;
}

// "128", or "128.00" as some taggers write it (the whole beats).
std::optional<std::int64_t> bpm_of(std::string_view text) {
    const auto number = leading_number(text);
    if (!number) return std::nullopt;
    const std::string_view rest = number->second;
    if (!rest.empty() && !(rest.starts_with('.') && rest.find_first_not_of("0123456789", 1) == std::string_view::npos))
        return std::nullopt;
    return number->first;
}

// Return: the year of a date text: its first four bytes, when they are whole characters and read
// as a signed decimal number (an optional sign, then digits).
std::optional<std::int64_t> year_of(std::string_view date) {
    if (date.size() < 4) return std::nullopt;
    std::string_view head = date.substr(0, 4);
    if (!platform::is_utf8(head)) return std::nullopt;
    bool negative = false;
    if (head.front() == '+' || head.front() == '-') {
        negative = head.front() == '-';
        head.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(head.data(), head.data() + head.size(), value);
    if (error != std::errc() || end != head.data() + head.size() || head.empty()) return std::nullopt;
    return negative ? -value : value;
}

// Tag text for display: a control character U+0001..U+001F (a stray byte, a line break in a
// title) becomes a space, as the scan cache keeps text, so the text reads the same from the file
// and from the cache. In UTF-8 these are single bytes that no other character's bytes hold.
std::string displayable(std::string_view raw) {
    std::string text = platform::utf8_or_windows1252(raw);
    for (char& c : text) {
        if (c >= '\x01' && c <= '\x1f') c = ' ';
    }
    return text;
}

void apply(library::Track& track, Field field, std::string_view raw) {
    if (field == Field::None) return;
    std::string value = displayable(raw);
    switch (field) {
    case Field::Title: track.title = std::move(value); break;
    case Field::Artist: track.artist = std::move(value); break;
    case Field::Album: track.album = std::move(value); break;
    case Field::AlbumArtist: track.album_artist = std::move(value); break;
    case Field::Genre: track.genre = std::move(value); break;
    case Field::Bpm:
        if (auto bpm = library::plausible_bpm(bpm_of(value))) track.bpm = bpm;
        break;
    case Field::TrackNumber:
        if (auto number = track_number_of(value)) track.track_number = number;
        break;
    case Field::Date:
        if (!track.year) track.year = year_of(value);
        break;
    case Field::None: break;
    }
}

// The file's reader, when it is a regular file that the decoder recognises; `given_up` when the
// decoder spent its budget on it.
struct Opened {
    std::optional<platform::MediaReader> reader;
    bool given_up = false;
};

Opened open_reader(const std::filesystem::path& path, platform::MediaReader::Use use) {
    auto file = platform::open_media_file(path);  // a regular file only
    if (!file) return {};
    auto reader = platform::MediaReader::open(std::move(*file), platform::extension_hint(path), use);
    if (!reader) return {std::nullopt, reader.error().kind == platform::DecodeErrorKind::TooLong};
    return {std::move(*reader)};
}

}  // namespace

library::Track read_tags(const std::filesystem::path& path) { return read_tags_within_budget(path).track; }

TagRead read_tags_within_budget(const std::filesystem::path& path) {
    TagRead read;
    library::Track& track = read.track;
    if (path.has_filename()) track.title = library::nfc(platform::utf8_lossy(path.stem().native()));
    track.path = path;

    // Most containers state the duration in their header: reading that much is enough. Only a file
    // that does not (an MP3 without a Xing header, raw AAC) is read further for an estimate.
    auto opened = open_reader(path, platform::MediaReader::Use::PicturesOnly);
    read.given_up = opened.given_up;
    auto& reader = opened.reader;
    if (!reader) return read;
    auto audio = reader->default_audio_track();
    if (!audio || audio->duration_s <= 0) {
        auto probed = open_reader(path, platform::MediaReader::Use::Audio);
        if (probed.given_up) {
            read.given_up = true;
            return read;
        }
        if (probed.reader) {
            reader = std::move(probed.reader);
            audio = reader->default_audio_track();
        }
    }
    if (audio && audio->duration_s > 0) {
        // Through whole nanoseconds, as the decoder's own durations are kept.
        const double ms = std::trunc(audio->duration_s * 1e9) / 1e6;
        if (ms <= static_cast<double>(library::MAX_DURATION_MS)) track.duration_ms = static_cast<std::uint64_t>(ms);
    }
    // Which fields the file's tags gave; an MP3's ID3v1 tag, which the demuxer leaves unread beside
    // an ID3v2 tag, gives the others.
    std::array<bool, FIELDS> given{};
    for (const platform::MediaTag& tag : reader->tags()) {
        const Field field = field_of(tag.key);
        given[static_cast<std::size_t>(field)] = true;
        apply(track, field, tag.value);
    }
    const auto lacking = [&](Field field) { return !given[static_cast<std::size_t>(field)]; };
    if (lacking(Field::Title) || lacking(Field::Artist) || lacking(Field::Album) || lacking(Field::Genre) ||
        lacking(Field::TrackNumber) || !track.year) {
        for (const platform::MediaTag& tag : platform::id3v1_behind_id3v2(path)) {
            const Field field = field_of(tag.key);
            // A date fills the year only while it is absent (one may have been given that did not read).
            if (field == Field::Date || lacking(field)) apply(track, field, tag.value);
        }
    }
    return read;
}

std::uint64_t mtime(const std::filesystem::path& path) {
    return memory::mtime(path);
}

}  // namespace scan
