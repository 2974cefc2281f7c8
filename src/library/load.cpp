// Reading a music-library export (a property list) into a Library. The document is not
// kept: the reader hands it over piece by piece and only the keys that a track or a
// playlist uses are copied out, so the export's other thirty-odd keys a track cost nothing.
#include <malloc.h>

#include <cstring>
#include <algorithm>
#include <new>
#include <unordered_map>

#include <fmt/format.h>

#include "library/album_order.h"
#include "library/fold.h"
#include "library/library.h"
#include "library/location.h"
#include "library/playlist_tree.h"
#include "platform/plist/plist.h"
#include "platform/plist/plist_relay.h"

namespace library {

namespace {

namespace plist = platform::plist;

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

enum class TrackKey : unsigned char {
    Other, Movie, TvShow, Podcast, MusicVideo, TrackType, Name, Artist, Album, AlbumArtist, Genre, Year,
    DiscNumber, TrackNumber, Bpm, TotalTime, Location, TrackId,
};

TrackKey track_key(std::string_view k) {
    static const std::pair<std::string_view, TrackKey> keys[] = {
        {"Movie", TrackKey::Movie},           {"TV Show", TrackKey::TvShow},
        {"Podcast", TrackKey::Podcast},       {"Music Video", TrackKey::MusicVideo},
        {"Track Type", TrackKey::TrackType},  {"Name", TrackKey::Name},
        {"Artist", TrackKey::Artist},         {"Album", TrackKey::Album},
        {"Album Artist", TrackKey::AlbumArtist}, {"Genre", TrackKey::Genre},
        {"Year", TrackKey::Year},             {"Disc Number", TrackKey::DiscNumber},
        {"Track Number", TrackKey::TrackNumber}, {"BPM", TrackKey::Bpm},
        {"Total Time", TrackKey::TotalTime},  {"Location", TrackKey::Location},
        {"Track ID", TrackKey::TrackId},
    };
    // Most keys of a track are none of these: their first letters rule them out at once.
    if (k.empty() || std::strchr("MTPNAGYDBL", k.front()) == nullptr) return TrackKey::Other;
    for (const auto& [name, key] : keys) {
        if (name == k) return key;
    }
    return TrackKey::Other;
}

enum class PlaylistKey : unsigned char {
    Other, Master, DistinguishedKind, Visible, Items, Name, Folder, PersistentId, ParentId,
};

PlaylistKey playlist_key(std::string_view k) {
    static const std::pair<std::string_view, PlaylistKey> keys[] = {
        {"Master", PlaylistKey::Master},
        {"Distinguished Kind", PlaylistKey::DistinguishedKind},
        {"Visible", PlaylistKey::Visible},
        {"Playlist Items", PlaylistKey::Items},
        {"Name", PlaylistKey::Name},
        {"Folder", PlaylistKey::Folder},
        {"Playlist Persistent ID", PlaylistKey::PersistentId},
        {"Parent Persistent ID", PlaylistKey::ParentId},
    };
    for (const auto& [name, key] : keys) {
        if (name == k) return key;
    }
    return PlaylistKey::Other;
}

// One value as it arrives; only the member of its kind is set.
struct Arrival {
    enum class Kind : unsigned char { Dict, Array, String, Integer, Boolean, Other } kind;
    std::string_view text{};
    const plist::Integer* integer = nullptr;
    bool flag = false;

    bool container() const { return kind == Kind::Dict || kind == Kind::Array; }
    // The value read as each kind of field: a value of another kind counts as absent.
    std::string_view as_text() const { return kind == Kind::String ? text : std::string_view(); }
    std::optional<std::int64_t> as_i64() const { return kind == Kind::Integer ? integer->as_i64() : std::nullopt; }
    bool is_true() const { return kind == Kind::Boolean && flag; }
};

// Builds the library from the reader's events. In every dictionary a key's latest value is
// the one that counts (at the position of its first writing), so each key's value is
// applied over the previous one as it arrives, and an entry of "Tracks" written twice
// replaces the earlier one in its place.
class Builder final : public plist::Handler {
public:
    void begin_dict() override { arrive(Arrival{Arrival::Kind::Dict}); }
    void begin_array() override { arrive(Arrival{Arrival::Kind::Array}); }
    void end_dict() override { close(); }
    void end_array() override { close(); }
    void string(std::string_view text) override { arrive(Arrival{Arrival::Kind::String, text}); }
    void integer(const plist::Integer& value) override { arrive(Arrival{Arrival::Kind::Integer, {}, &value}); }
    void boolean(bool value) override { arrive(Arrival{Arrival::Kind::Boolean, {}, nullptr, value}); }
    void other(plist::Other::Kind) override { arrive(Arrival{Arrival::Kind::Other}); }
    void key(std::string_view key) override;
    void restart() override { *this = Builder(); }

    // A file of `bytes` bytes is about to be read. Room for the tracks is set aside at once
    // (an export spends well over a kilobyte on each), so the list never moves while it
    // grows: room that is never written costs address space, not memory.
    void expect_bytes(std::uintmax_t bytes) {
        const auto tracks = static_cast<std::size_t>(std::min<std::uintmax_t>(bytes / 1024, 1u << 22));
        tracks_.reserve(tracks);
        track_ids_.reserve(tracks);
    }

    // Pre: a whole document was received. Return: the library, or the French error text.
    std::expected<Library, std::string> finish(const std::filesystem::path& path);

private:
    enum class Where : unsigned char { Root, Tracks, Track, Playlists, Playlist, Items, Item, Skipped };
    enum class RootKey : unsigned char { Other, Tracks, Playlists };

    // The track being read, with the keys that decide whether it is kept and its id.
    struct Reading {
        Track track;
        bool flags[4] = {false, false, false, false};  // "Movie", "TV Show", "Podcast", "Music Video"
        bool url = false;
        bool has_location = false;
        std::string location;
        std::optional<std::int64_t> id;
    };

    void arrive(const Arrival& value);
    void close();
    void set_track_field(const Arrival& value);
    void set_playlist_field(const Arrival& value);
    void end_track();
    void end_entry(std::optional<Track>&& track, std::int64_t id);
    void reset_tracks();

    std::vector<Where> stack_;
    bool document_started_ = false;
    bool root_dict_ = false;
    RootKey root_key_ = RootKey::Other;

    // "Tracks": every kept track in the order it was read, and for each entry (in the order
    // of the keys' first writing) the index of its track, or -1 when it has none.
    bool tracks_dict_ = false;
    std::vector<Track> tracks_;
    std::vector<std::int64_t> track_ids_;
    std::vector<std::int64_t> entry_track_;
    std::unordered_map<std::string, std::size_t> entry_of_key_;
    bool entry_rewritten_ = false;
    std::string entry_key_;
    TrackKey track_key_ = TrackKey::Other;
    Reading reading_;

    // "Playlists": the nodes kept, each with the track ids of its items.
    std::vector<Node> nodes_;
    std::vector<std::vector<std::int64_t>> node_items_;
    PlaylistKey playlist_key_ = PlaylistKey::Other;
    Node node_;
    std::vector<std::int64_t> items_;
    bool skip_node_master_ = false, skip_node_kind_ = false, skip_node_hidden_ = false;
    bool item_key_is_id_ = false;
    std::optional<std::int64_t> item_id_;
};

void Builder::key(std::string_view key) {
    switch (stack_.back()) {
    case Where::Root:
        root_key_ = key == "Tracks" ? RootKey::Tracks : key == "Playlists" ? RootKey::Playlists : RootKey::Other;
        break;
    case Where::Tracks: entry_key_.assign(key); break;
    case Where::Track: track_key_ = track_key(key); break;
    case Where::Playlist: playlist_key_ = playlist_key(key); break;
    case Where::Item: item_key_is_id_ = key == "Track ID"; break;
    default: break;
    }
}

void Builder::reset_tracks() {
    tracks_.clear();
    track_ids_.clear();
    entry_track_.clear();
    entry_of_key_.clear();
    entry_rewritten_ = false;
}

void Builder::arrive(const Arrival& value) {
    const bool dict = value.kind == Arrival::Kind::Dict;
    const bool array = value.kind == Arrival::Kind::Array;
    Where inner = Where::Skipped;  // where a container's content goes
    if (stack_.empty()) {
        if (document_started_) return;
        document_started_ = true;
        root_dict_ = dict;
        inner = dict ? Where::Root : Where::Skipped;
    } else {
        switch (stack_.back()) {
        case Where::Root:
            if (root_key_ == RootKey::Tracks) {
                reset_tracks();
                tracks_dict_ = dict;
                inner = Where::Tracks;
            } else if (root_key_ == RootKey::Playlists) {
                nodes_.clear();
                node_items_.clear();
                inner = Where::Playlists;
            }
            if ((inner == Where::Tracks && !dict) || (inner == Where::Playlists && !array)) inner = Where::Skipped;
            break;
        case Where::Tracks:
            if (dict) {
                reading_ = Reading();
                inner = Where::Track;
            } else {
                end_entry(std::nullopt, -1);
            }
            break;
        case Where::Track: set_track_field(value); break;
        case Where::Playlists:
            if (dict) {
                node_ = Node();
                items_.clear();
                skip_node_master_ = skip_node_kind_ = skip_node_hidden_ = false;
                inner = Where::Playlist;
            }
            break;
        case Where::Playlist:
            set_playlist_field(value);
            if (playlist_key_ == PlaylistKey::Items && array) inner = Where::Items;
            break;
        case Where::Items:
            if (dict) {
                item_id_.reset();
                item_key_is_id_ = false;
                inner = Where::Item;
            }
            break;
        case Where::Item:
            if (item_key_is_id_) item_id_ = value.as_i64();
            break;
        case Where::Skipped: break;
        }
    }
    if (dict || array) stack_.push_back(inner);
}

void Builder::close() {
    const Where where = stack_.back();
    stack_.pop_back();
    switch (where) {
    case Where::Track: end_track(); break;
    case Where::Playlist:
        if (!skip_node_master_ && !skip_node_kind_ && !skip_node_hidden_) {
            nodes_.push_back(std::move(node_));
            node_items_.push_back(std::move(items_));
        }
        break;
    case Where::Item:
        if (item_id_) items_.push_back(*item_id_);
        break;
    case Where::Tracks: entry_of_key_ = {}; break;
    default: break;
    }
}

void Builder::set_track_field(const Arrival& value) {
    Reading& r = reading_;
    Track& t = r.track;
    auto text = [&](std::string& field) { field.assign(value.as_text()); };
    switch (track_key_) {
    case TrackKey::Movie: r.flags[0] = value.is_true(); break;
    case TrackKey::TvShow: r.flags[1] = value.is_true(); break;
    case TrackKey::Podcast: r.flags[2] = value.is_true(); break;
    case TrackKey::MusicVideo: r.flags[3] = value.is_true(); break;
    case TrackKey::TrackType: r.url = value.as_text() == "URL"; break;
    case TrackKey::Name: text(t.title); break;
    case TrackKey::Artist: text(t.artist); break;
    case TrackKey::Album: text(t.album); break;
    case TrackKey::AlbumArtist: text(t.album_artist); break;
    case TrackKey::Genre: text(t.genre); break;
    case TrackKey::Year: t.year = value.as_i64(); break;
    case TrackKey::DiscNumber: t.disc_number = value.as_i64(); break;
    case TrackKey::TrackNumber: t.track_number = value.as_i64(); break;
    case TrackKey::Bpm: t.bpm = plausible_bpm(value.as_i64()); break;
    case TrackKey::TotalTime: {
        auto ms = value.as_i64();
        t.duration_ms = ms && *ms >= 1 ? plausible_duration_ms(static_cast<std::uint64_t>(*ms)) : 0;
        break;
    }
    case TrackKey::Location:
        r.has_location = value.kind == Arrival::Kind::String;
        r.location.assign(value.as_text());
        break;
    case TrackKey::TrackId: r.id = value.as_i64(); break;
    case TrackKey::Other: break;
    }
}

void Builder::set_playlist_field(const Arrival& value) {
    switch (playlist_key_) {
    case PlaylistKey::Master: skip_node_master_ = value.is_true(); break;
    case PlaylistKey::DistinguishedKind: skip_node_kind_ = true; break;
    case PlaylistKey::Visible: skip_node_hidden_ = value.kind == Arrival::Kind::Boolean && !value.flag; break;
    case PlaylistKey::Items: items_.clear(); break;  // anything but an array gives no items
    case PlaylistKey::Name: node_.playlist.name.assign(value.as_text()); break;
    case PlaylistKey::Folder: node_.playlist.folder = value.is_true(); break;
    case PlaylistKey::PersistentId: node_.persistent_id.assign(value.as_text()); break;
    case PlaylistKey::ParentId: node_.parent_id.assign(value.as_text()); break;
    case PlaylistKey::Other: break;
    }
}

void Builder::end_track() {
    Reading& r = reading_;
    if (r.flags[0] || r.flags[1] || r.flags[2] || r.flags[3] || r.url) return end_entry(std::nullopt, -1);
    if (r.has_location) r.track.path = path_from_location(r.location);
    Track& t = r.track;
    t.search_key = fold(fmt::format("{} {} {} {}", t.title, t.artist, t.album, t.album_artist));
    std::optional<std::int64_t> id = r.id;
    if (!id) id = id_from_key(entry_key_);
    end_entry(std::move(r.track), id.value_or(-1));
}

void Builder::end_entry(std::optional<Track>&& track, std::int64_t id) {
    std::int64_t index = -1;
    if (track) {
        index = static_cast<std::int64_t>(tracks_.size());
        tracks_.push_back(std::move(*track));
        track_ids_.push_back(id);
    }
    auto [at, added] = entry_of_key_.try_emplace(entry_key_, entry_track_.size());
    if (added) {
        entry_track_.push_back(index);
    } else {
        entry_track_[at->second] = index;
        entry_rewritten_ = true;
    }
}

std::expected<Library, std::string> Builder::finish(const std::filesystem::path& path) {
    if (!root_dict_) return std::unexpected("ce n'est pas une bibliothèque iTunes");
    if (!tracks_dict_) return std::unexpected("pas de section « Tracks » : est-ce bien l'XML d'iTunes ?");

    Library lib;
    lib.source = path;
    std::vector<std::int64_t> ids;
    if (entry_rewritten_) {
        // Entries written twice: the tracks go in the order of the entries' first writing.
        for (std::int64_t index : entry_track_) {
            if (index < 0) continue;
            lib.tracks.push_back(std::move(tracks_[static_cast<std::size_t>(index)]));
            ids.push_back(track_ids_[static_cast<std::size_t>(index)]);
        }
        tracks_ = {};
    } else {
        lib.tracks = std::move(tracks_);
        ids = std::move(track_ids_);
    }
    entry_track_ = {};

    std::unordered_map<std::int64_t, std::size_t> index_of_id;
    index_of_id.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) index_of_id.insert_or_assign(ids[i], i);

    Playlist all{ALL_MUSIC, {}, 0, false};
    all.tracks.resize(lib.tracks.size());
    for (std::size_t i = 0; i < all.tracks.size(); ++i) all.tracks[i] = i;
    sort_by_album(lib.tracks, all.tracks);
    lib.playlists.push_back(std::move(all));

    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        std::vector<std::size_t>& out = nodes_[n].playlist.tracks;
        out.reserve(node_items_[n].size());
        for (std::int64_t id : node_items_[n]) {
            if (auto found = index_of_id.find(id); found != index_of_id.end()) out.push_back(found->second);
        }
        node_items_[n] = {};
    }
    std::vector<Playlist> placed = flatten(nodes_);
    for (Playlist& p : placed) lib.playlists.push_back(std::move(p));
    return lib;
}

}  // namespace

std::expected<Library, std::string> Library::load(const std::filesystem::path& path) {
    std::expected<Library, std::string> result = std::unexpected(std::string());
    try {
        Builder builder;
        std::error_code unknown_size;
        if (auto bytes = std::filesystem::file_size(path, unknown_size); !unknown_size) builder.expect_bytes(bytes);
        // The file is read on this thread while the library is built from it on another.
        if (auto read = plist::read_file_beside(path, builder); !read) {
            result = std::unexpected(fmt::format("XML illisible : {}", read.error()));
        } else {
            result = builder.finish(path);
        }
    } catch (const std::bad_alloc&) {
        result = std::unexpected(fmt::format("XML illisible : {}", plist::OUT_OF_MEMORY));
    }
    // What the reading used (blocks, maps, a refused document read whole) goes back to the
    // system instead of staying with the process.
    ::malloc_trim(0);
    return result;
}

}  // namespace library
