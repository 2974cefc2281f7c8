// The picture search over a file's embedded pictures, and the cover job that runs it on a thread
// of its own.
#include "analysis/cover.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

#include "platform/image/picture_decoder.h"

namespace analysis {

namespace {

// The bytes copied for one job at most, beyond its first picture: the later candidates are tried
// only when the first fails.
constexpr std::size_t MAX_COPIED_BYTES = std::size_t{64} << 20;
// Jobs left running that keep new ones from starting: each holds at most one decoded picture.
constexpr int MAX_RUNNING_JOBS = 4;
// How often a waiter looks at the job's processor time.
constexpr std::chrono::milliseconds LOOK_EVERY{20};

std::atomic<int> running_jobs{0};

std::vector<std::span<const std::uint8_t>> candidates(const std::optional<platform::MetadataRevision>& metadata) {
    std::vector<std::span<const std::uint8_t>> out;
    if (!metadata) return out;
    for (const auto bytes : metadata->media) {
        if (out.size() == MAX_COVER_CANDIDATES) return out;
        out.push_back(bytes);
    }
    for (const auto& track : metadata->tracks) {
        for (const auto bytes : track.pictures) {
            if (out.size() == MAX_COVER_CANDIDATES) return out;
            out.push_back(bytes);
        }
    }
    return out;
}

std::optional<platform::Image> first_decodable(std::span<const std::span<const std::uint8_t>> pictures,
                                                   std::uint32_t size) {
    for (const auto bytes : pictures) {
        try {
            if (auto image = platform::decode_picture(bytes, size)) return image;
        } catch (const std::bad_alloc&) {
            // A thumbnail's few hundred kilobytes not to be had: try the next one.
        }
    }
    return std::nullopt;
}

std::chrono::nanoseconds cpu_time(clockid_t clock) {
    struct timespec ts {};
    if (::clock_gettime(clock, &ts) != 0) return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

struct CoverJob::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool has_clock = false;
    clockid_t clock{};
    std::optional<platform::Image> cover;
    // The job's own copies of the pictures.
    std::vector<std::vector<std::uint8_t>> pictures;
    std::uint32_t size = 0;

    void run() {
        {
            std::lock_guard lock(mutex);
            has_clock = ::pthread_getcpuclockid(::pthread_self(), &clock) == 0;
        }
        std::vector<std::span<const std::uint8_t>> views(pictures.begin(), pictures.end());
        auto image = first_decodable(views, size);
        pictures.clear();
        pictures.shrink_to_fit();
        {
            // Once done is set the thread's clock is never read again: it ends right after.
            std::lock_guard lock(mutex);
            cover = std::move(image);
            done = true;
            has_clock = false;
        }
        finished.notify_all();
    }
};

CoverJob::CoverJob(const std::optional<platform::MetadataRevision>& metadata, std::uint32_t size) {
    const auto pictures = candidates(metadata);
    if (pictures.empty()) return;
    if (running_jobs.fetch_add(1) >= MAX_RUNNING_JOBS) {
        running_jobs.fetch_sub(1);
        return;
    }
    try {
        auto state = std::make_shared<State>();
        state->size = size;
        std::size_t copied = 0;
        for (const auto bytes : pictures) {
            if (!state->pictures.empty() && copied + bytes.size() > MAX_COPIED_BYTES) break;
            state->pictures.emplace_back(bytes.begin(), bytes.end());
            copied += bytes.size();
        }
        std::thread([state] {
            state->run();
            running_jobs.fetch_sub(1);
        }).detach();
        state_ = std::move(state);
    } catch (const std::bad_alloc&) {
        running_jobs.fetch_sub(1);
    } catch (const std::system_error&) {
        running_jobs.fetch_sub(1);
    }
}

CoverJob::~CoverJob() = default;

std::optional<platform::Image> CoverJob::take(std::chrono::steady_clock::time_point deadline) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    for (;;) {
        if (state_->done) return std::move(state_->cover);
        if (state_->has_clock && cpu_time(state_->clock) > COVER_WORK) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        state_->finished.wait_until(lock, std::min(deadline, now + LOOK_EVERY));
    }
}

std::optional<platform::Image> cover_of(const std::optional<platform::MetadataRevision>& metadata,
                                            std::uint32_t size) {
    return first_decodable(candidates(metadata), size);
}

std::optional<platform::Image> read_cover(const std::filesystem::path& path, std::uint32_t size,
                                              std::chrono::milliseconds wait) {
    try {
        auto file = platform::open_media_file(path);
        if (!file) return std::nullopt;
        auto reader = platform::MediaReader::open(std::move(*file), platform::extension_hint(path),
                                                  platform::MediaReader::Use::PicturesOnly);
        if (!reader) return std::nullopt;
        CoverJob job(reader->metadata(), size);
        return job.take(std::chrono::steady_clock::now() + wait);
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // the pictures' copies not to be had: no cover
    }
}

}  // namespace analysis
