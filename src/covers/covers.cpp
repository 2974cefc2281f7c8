// The cover thumbnails cache and its loader thread.
#include "covers/covers.h"

#include <chrono>

#include <fmt/format.h>

#include "analysis/cover.h"

namespace covers {

std::optional<std::string> cover_key(const library::Track& track) {
    if (!track.path) return std::nullopt;
    if (track.album.empty()) return track.path->native();
    std::string key = track.album_artist_or_artist();
    key += KEY_SEPARATOR;
    key += track.album;
    return key;
}

std::string texture_name(const std::string& key) { return fmt::format("vignette {}", key); }

Reader picture_reader() {
    return [](const std::filesystem::path& path) {
        auto found = analysis::find_cover(path, THUMBNAIL_SIZE);
        Read read(std::move(found.image));
        read.settled = found.settled;
        return read;
    };
}

namespace {

// The longest the Covers' end waits for the loader's read under way.
constexpr std::chrono::milliseconds EXIT_WAIT{500};

}  // namespace

Covers::~Covers() {
    requests_.reset();
    if (!loader_.joinable()) return;
    // The loader's end closes the results; thumbnails that come meanwhile are dropped.
    const auto deadline = std::chrono::steady_clock::now() + EXIT_WAIT;
    while (!results_.closed() && std::chrono::steady_clock::now() < deadline)
        (void)results_.recv_for(std::chrono::milliseconds(10));
    if (results_.closed())
        loader_.join();
    else
        loader_.detach();
}

void Covers::start(platform::Repainter repaint, Reader read) {
    auto [requests_tx, requests_rx] = platform::channel<Request>();
    auto [results_tx, results_rx] = platform::channel<Result>();
    requests_ = std::move(requests_tx);
    results_ = std::move(results_rx);
    loader_ = std::thread(serve, std::move(requests_rx), std::move(results_tx), std::move(repaint), std::move(read));
}

// Requests wait on a stack so that the newest is read first: the rows just scrolled into view get
// their covers before those that scrolled away. Ends when the Covers closes its end.
void Covers::serve(platform::Receiver<Request> requests, platform::Sender<Result> results,
                   platform::Repainter repaint, Reader read) {
    analysis::warm_cover_decoders();
    std::vector<Request> stack;
    while (auto first = requests.recv()) {
        stack.push_back(std::move(*first));
        while (!stack.empty()) {
            while (auto more = requests.try_recv()) stack.push_back(std::move(*more));
            if (requests.closed()) return;
            Request request = std::move(stack.back());
            stack.pop_back();
            (void)results.send(Result{std::move(request.key), read(request.path)});
            repaint.request();
        }
    }
}

std::optional<ImTextureID> Covers::get(const library::Track& track) {
    auto key = cover_key(track);
    if (!key) return std::nullopt;
    if (auto it = cache_.find(*key); it != cache_.end()) return it->second;
    if (auto it = retry_.find(*key); it != retry_.end()) {
        if (std::chrono::steady_clock::now() < it->second) return std::nullopt;
        retry_.erase(it);
    }
    cache_.emplace(*key, std::nullopt);
    (void)requests_.send(Request{std::move(*key), *track.path});
    return std::nullopt;
}

void Covers::poll(platform::Context& context) {
    for (const auto& name : stale_) context.release_texture(name);
    stale_.clear();
    while (auto result = results_.try_recv()) {
        if (!result->read.settled) {
            // Nothing learnt about the file: asked again later, unless a settled answer came.
            if (auto it = cache_.find(result->key); it != cache_.end() && !it->second) {
                cache_.erase(it);
                retry_.insert_or_assign(std::move(result->key), std::chrono::steady_clock::now() + RETRY_AFTER);
            }
            continue;
        }
        std::optional<ImTextureID> texture;
        if (result->read.thumbnail && !result->read.thumbnail->empty()) {
            texture = context.load_texture(texture_name(result->key), *result->read.thumbnail).id;
        }
        cache_.insert_or_assign(std::move(result->key), texture);
    }
}

void Covers::clear() {
    for (const auto& [key, texture] : cache_) {
        if (texture) stale_.push_back(texture_name(key));
    }
    cache_.clear();
    retry_.clear();
}

}  // namespace covers
