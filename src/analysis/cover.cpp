// The picture search over a file's embedded pictures, and the cover job that hands it to the
// picture workers from a thread of its own.
#include "analysis/cover.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/image/picture_workers.h"

namespace analysis {

namespace {

// The bytes copied for one job at most, beyond its first picture: the later candidates are tried
// only when the first fails.
constexpr std::size_t MAX_COPIED_BYTES = std::size_t{64} << 20;

std::vector<platform::PictureBytes> candidates(const std::optional<platform::MetadataRevision>& metadata) {
    std::vector<platform::PictureBytes> out;
    if (!metadata) return out;
    for (const auto bytes : metadata->media) {
        if (out.size() == MAX_COVER_CANDIDATES) return out;
        out.push_back(platform::PictureBytes{bytes});
    }
    for (const auto& track : metadata->tracks) {
        for (const auto bytes : track.pictures) {
            if (out.size() == MAX_COVER_CANDIDATES) return out;
            out.push_back(platform::PictureBytes{bytes});
        }
    }
    // A compressed picture's declared size may be anything: the worker inflates it within its bound.
    for (const auto& picture : metadata->compressed) {
        if (out.size() == MAX_COVER_CANDIDATES) return out;
        out.push_back(platform::PictureBytes{picture.bytes, std::max<std::uint64_t>(picture.declared, 1), picture.skip});
    }
    return out;
}

CoverRead read_of(platform::PictureResult result) {
    using platform::PictureOutcome;
    switch (result.outcome) {
    case PictureOutcome::Decoded: return {std::move(result.image), true};
    case PictureOutcome::NoPicture: return {std::nullopt, true};
    case PictureOutcome::Stopped:
    case PictureOutcome::NoWorker: return {std::nullopt, false};
    }
    return {std::nullopt, false};
}

}  // namespace

struct CoverJob::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    CoverRead read{std::nullopt, false};
    // Set by a waiter that gives up, or by the job's end: the worker is killed at once.
    std::atomic<bool> stop{false};
    // The job's own copies of the pictures, and how each is to be read.
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<platform::PictureBytes> views;
    std::uint32_t size = 0;

    void run() {
        for (std::size_t i = 0; i < views.size(); ++i) views[i].bytes = pictures[i];
        CoverRead result = read_of(platform::PictureWorkers::shared().decode(
            std::span<const platform::PictureBytes>(views), size, COVER_WORK, stop));
        views.clear();
        pictures.clear();
        pictures.shrink_to_fit();
        {
            std::lock_guard lock(mutex);
            read = std::move(result);
            done = true;
        }
        finished.notify_all();
    }
};

CoverJob::CoverJob(const std::optional<platform::MetadataRevision>& metadata, std::uint32_t size) {
    const auto pictures = candidates(metadata);
    if (pictures.empty()) return;
    try {
        auto state = std::make_shared<State>();
        state->size = size;
        std::size_t copied = 0;
        for (const platform::PictureBytes& picture : pictures) {
            const auto bytes = picture.bytes;
            if (!state->pictures.empty() && copied + bytes.size() > MAX_COPIED_BYTES) break;
            state->pictures.emplace_back(bytes.begin(), bytes.end());
            state->views.push_back(picture);
            copied += bytes.size();
        }
        std::thread([state] { state->run(); }).detach();
        state_ = std::move(state);
    } catch (const std::bad_alloc&) {
        state_.reset();
        not_started_ = true;
    } catch (const std::system_error&) {
        state_.reset();
        not_started_ = true;
    }
}

CoverJob::~CoverJob() {
    // A cover nobody waits for any more is not worth a worker's time.
    if (state_) state_->stop = true;
}

CoverRead CoverJob::wait(std::chrono::steady_clock::time_point deadline) {
    if (!state_) return {std::nullopt, !not_started_};
    std::unique_lock lock(state_->mutex);
    if (!state_->finished.wait_until(lock, deadline, [&] { return state_->done; })) {
        state_->stop = true;
        return {std::nullopt, false};
    }
    return std::move(state_->read);
}

std::optional<platform::Image> cover_of(const std::optional<platform::MetadataRevision>& metadata,
                                            std::uint32_t size) {
    const auto pictures = candidates(metadata);
    if (pictures.empty()) return std::nullopt;
    const std::atomic<bool> never{false};
    return platform::PictureWorkers::shared()
        .decode(std::span<const platform::PictureBytes>(pictures), size, COVER_WORK, never)
        .image;
}

void warm_cover_decoders() { platform::PictureWorkers::shared().warm(); }

CoverRead find_cover(const std::filesystem::path& path, std::uint32_t size, std::chrono::milliseconds wait) {
    try {
        auto file = platform::open_media_file(path);
        if (!file) return {std::nullopt, true};
        auto reader = platform::MediaReader::open(std::move(*file), platform::extension_hint(path),
                                                  platform::MediaReader::Use::PicturesOnly);
        if (!reader) return {std::nullopt, true};
        CoverJob job(reader->metadata(), size);
        return job.wait(std::chrono::steady_clock::now() + wait);
    } catch (const std::bad_alloc&) {
        return {std::nullopt, false};  // the pictures' copies not to be had now
    }
}

std::optional<platform::Image> read_cover(const std::filesystem::path& path, std::uint32_t size,
                                              std::chrono::milliseconds wait) {
    return find_cover(path, size, wait).image;
}

}  // namespace analysis
