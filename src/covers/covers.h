#pragma once
// Cover thumbnails for the library rows: a cache keyed by album (or by file when a track has no
// album) and one loader thread that reads the pictures in the background, newest request first.
//
// The main thread asks `get` for a row's texture in every frame and never waits: the first ask of a
// key queues a read and answers "none yet"; `poll`, once per frame, turns the thumbnails read since
// into textures. A key is read once: a file without a usable picture stays cached as "no cover"
// until `clear`, which a new library calls; a read given up for want of time or of a picture
// worker says nothing of the file and is asked again a little later, with what the file's cover
// budget has left (analysis::CoverJob): a picture that takes it all over its reads is no cover
// until the program ends. Main thread only, except the loader thread inside.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "library/track.h"
#include "platform/channels/channel.h"
#include "platform/window/context.h"
#include "platform/image/image.h"

namespace covers {

// Side of a thumbnail, pixels (its larger side).
inline constexpr std::uint32_t THUMBNAIL_SIZE = 96;

// The unit separator between album artist and album in a cover key.
inline constexpr char KEY_SEPARATOR = '\x1F';

// The key a track's cover is cached under: album artist (or artist when empty), U+001F, album;
// without an album, the file's path as its own bytes (so two files never share a key through a
// replaced character). Absent for a track without a local file.
std::optional<std::string> cover_key(const library::Track& track);

// Name of the texture of the cover cached under `key`.
std::string texture_name(const std::string& key);

// How long a key whose read was given up waits before it is read again.
inline constexpr std::chrono::seconds RETRY_AFTER{2};

// What one read found.
struct Read {
    // A file's own answer: its thumbnail, or absent when it has none that decodes.
    Read(std::optional<platform::Image> found = std::nullopt) : thumbnail(std::move(found)) {}
    Read(platform::Image found) : thumbnail(std::move(found)) {}

    std::optional<platform::Image> thumbnail;
    // False when the read was given up (no time, no worker): absent says nothing of the file.
    bool settled = true;
};

// Reads the thumbnail of one file. Runs on the loader thread.
using Reader = std::function<Read(const std::filesystem::path&)>;

// analysis::find_cover at THUMBNAIL_SIZE.
Reader picture_reader();

class Covers {
public:
    // An idle cache: keys are remembered but nothing is read until `start`.
    Covers() = default;
    Covers(const Covers&) = delete;
    Covers& operator=(const Covers&) = delete;
    // Closes the request channel and waits a moment for the read under way, if any: a read that
    // takes longer is left to end alone (the loader owns everything it uses), so quitting never
    // waits for a stuck picture.
    ~Covers();

    // Starts the loader thread, which asks `repaint` for a frame after each thumbnail it hands over
    // and reads with `read`; with the picture reader it first starts a picture worker ahead, so that
    // the first cover, the browser's or a deck's, costs no process start. Pre: not started yet.
    void start(platform::Repainter repaint, Reader read = picture_reader());

    // The texture of `track`'s cover; absent while it is being read, when the file has none, or for
    // a track without a local file. The first call for a key queues its read, and so does the
    // first call RETRY_AFTER past a read given up. Never blocks.
    std::optional<ImTextureID> get(const library::Track& track);

    // Uploads every thumbnail read since the last call as the texture "vignette {key}"; a key whose
    // file gave none stays without texture; a key whose read was given up is forgotten until
    // RETRY_AFTER has passed. Once per frame.
    void poll(platform::Context& context);

    // Forgets every key (a new library arrived); their textures are released at the next `poll`.
    // Reads already queued still come back and are stored.
    void clear();

    // Number of keys asked for since the last clear.
    [[nodiscard]] std::size_t size() const { return cache_.size(); }

private:
    struct Request {
        std::string key;
        std::filesystem::path path;
    };
    struct Result {
        std::string key;
        Read read;
    };

    static void serve(platform::Receiver<Request> requests, platform::Sender<Result> results,
                      platform::Repainter repaint, Reader read);

    // Declared before the channel ends: the destructor closes the requests, then joins.
    std::thread loader_;
    platform::Sender<Request> requests_;
    platform::Receiver<Result> results_;
    // By key: the texture, or none (being read, or no cover).
    std::unordered_map<std::string, std::optional<ImTextureID>> cache_;
    // Names of textures forgotten by `clear`, released at the next poll.
    std::vector<std::string> stale_;
    // Keys whose read was given up, with when they may be read again.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> retry_;
};

}  // namespace covers
