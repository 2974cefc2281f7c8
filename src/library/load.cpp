// Reading a music-library export (a property list) into a Library.
#include <charconv>
#include <unordered_map>

#include <fmt/format.h>

#include "library/album_order.h"
#include "library/fold.h"
#include "library/library.h"
#include "library/location.h"
#include "library/playlist_tree.h"
#include "platform/plist.h"

namespace library {

namespace {

namespace plist = platform::plist;

using IdMap = std::unordered_map<std::int64_t, std::size_t>;

bool is_true(const plist::Value& v) {
    const bool* b = v.boolean();
    return b && *b;
}

// Return: the text, or empty when the value is not a string.
std::string text_of(const plist::Value& v) {
    const std::string* s = v.string();
    return s ? *s : std::string();
}

std::optional<std::int64_t> as_i64(const plist::Value& v) {
    const plist::Integer* i = v.integer();
    return i ? i->as_i64() : std::nullopt;
}

// A decimal id: optional "+" or "-", then only ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> id_from_key(std::string_view key) {
    std::string_view digits = key;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::optional<plist::Integer> id = plist::integer_from_text(key);
    return id ? id->as_i64() : std::nullopt;
}

// Return: the track, or absent when the entry is skipped (a video, a podcast, a stream).
// `id` receives the "Track ID" integer when it fits in 64 bits.
std::optional<Track> read_track(const plist::Dict& dict, std::optional<std::int64_t>& id) {
    Track t;
    for (const plist::Entry& e : dict.entries) {
        const std::string& k = e.key;
        const plist::Value& v = e.value;
        if (k == "Movie" || k == "TV Show" || k == "Podcast" || k == "Music Video") {
            if (is_true(v)) return std::nullopt;
        } else if (k == "Track Type") {
            if (const std::string* s = v.string(); s && *s == "URL") return std::nullopt;
        } else if (k == "Name") {
            t.title = text_of(v);
        } else if (k == "Artist") {
            t.artist = text_of(v);
        } else if (k == "Album") {
            t.album = text_of(v);
        } else if (k == "Album Artist") {
            t.album_artist = text_of(v);
        } else if (k == "Genre") {
            t.genre = text_of(v);
        } else if (k == "Year") {
            t.year = as_i64(v);
        } else if (k == "Disc Number") {
            t.disc_number = as_i64(v);
        } else if (k == "Track Number") {
            t.track_number = as_i64(v);
        } else if (k == "BPM") {
            t.bpm = as_i64(v);
        } else if (k == "Total Time") {
            auto ms = as_i64(v);
            t.duration_ms = ms && *ms >= 1 ? static_cast<std::uint64_t>(*ms) : 0;
        } else if (k == "Location") {
            const std::string* s = v.string();
            t.path = s ? path_from_location(*s) : std::nullopt;
        } else if (k == "Track ID") {
            id = as_i64(v);
        }
    }
    return t;
}

// Return: absent when the playlist is one of the library's own lists or is hidden.
std::optional<Node> read_node(const plist::Dict& dict, const IdMap& ids) {
    Node node;
    for (const plist::Entry& e : dict.entries) {
        const std::string& k = e.key;
        const plist::Value& v = e.value;
        if (k == "Master") {
            if (is_true(v)) return std::nullopt;
        } else if (k == "Distinguished Kind") {
            return std::nullopt;
        } else if (k == "Visible") {
            if (const bool* b = v.boolean(); b && !*b) return std::nullopt;
        } else if (k == "Playlist Items") {
            const plist::Array* items = v.array();
            node.playlist.tracks.clear();
            if (!items) continue;
            node.playlist.tracks.reserve(items->items.size());
            for (const plist::Value& item : items->items) {
                const plist::Dict* d = item.dict();
                const plist::Value* tid = d ? d->find("Track ID") : nullptr;
                std::optional<std::int64_t> id = tid ? as_i64(*tid) : std::nullopt;
                if (!id) continue;
                auto found = ids.find(*id);
                if (found != ids.end()) node.playlist.tracks.push_back(found->second);
            }
        } else if (k == "Name") {
            node.playlist.name = text_of(v);
        } else if (k == "Folder") {
            node.playlist.folder = is_true(v);
        } else if (k == "Playlist Persistent ID") {
            node.persistent_id = text_of(v);
        } else if (k == "Parent Persistent ID") {
            node.parent_id = text_of(v);
        }
    }
    return node;
}

}  // namespace

std::expected<Library, std::string> Library::load(const std::filesystem::path& path) {
    auto document = plist::read_file(path);
    if (!document) return std::unexpected(fmt::format("XML illisible : {}", document.error()));
    const plist::Dict* root = document->dict();
    if (!root) return std::unexpected("ce n'est pas une bibliothèque iTunes");
    const plist::Value* tracks_value = root->find("Tracks");
    const plist::Dict* tracks_dict = tracks_value ? tracks_value->dict() : nullptr;
    if (!tracks_dict) return std::unexpected("pas de section « Tracks » : est-ce bien l'XML d'iTunes ?");

    Library lib;
    lib.source = path;
    IdMap ids;
    ids.reserve(tracks_dict->entries.size());
    lib.tracks.reserve(tracks_dict->entries.size());
    for (const plist::Entry& entry : tracks_dict->entries) {
        const plist::Dict* dict = entry.value.dict();
        if (!dict) continue;
        std::optional<std::int64_t> id;
        std::optional<Track> track = read_track(*dict, id);
        if (!track) continue;
        if (!id) id = id_from_key(entry.key);
        ids.insert_or_assign(id.value_or(-1), lib.tracks.size());
        lib.tracks.push_back(std::move(*track));
    }
    for (Track& t : lib.tracks) {
        t.search_key = fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
    }

    Playlist all{ALL_MUSIC, {}, 0, false};
    all.tracks.resize(lib.tracks.size());
    for (std::size_t i = 0; i < all.tracks.size(); ++i) all.tracks[i] = i;
    sort_by_album(lib.tracks, all.tracks);
    lib.playlists.push_back(std::move(all));

    std::vector<Node> nodes;
    if (const plist::Value* pl = root->find("Playlists"); pl && pl->array()) {
        for (const plist::Value& element : pl->array()->items) {
            const plist::Dict* dict = element.dict();
            if (!dict) continue;
            if (std::optional<Node> node = read_node(*dict, ids)) nodes.push_back(std::move(*node));
        }
    }
    std::vector<Playlist> placed = flatten(nodes);
    for (Playlist& p : placed) lib.playlists.push_back(std::move(p));
    return lib;
}

}  // namespace library
