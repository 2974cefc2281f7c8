// The picture search over a file's embedded pictures, and the cover job that hands it to the
// picture workers from a thread of its own.
#include "analysis/cover.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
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

// How long a job given up at its deadline is waited for, for its worker to stop and what it spent
// to be counted.
constexpr std::chrono::seconds STOP_WAIT{1};

// The processor time each file's cover has had, by path, from jobs ended before their end; a file
// at COVER_WORK has spent its budget.
class Budgets {
public:
    std::chrono::nanoseconds left(const std::string& file) {
        std::lock_guard lock(mutex_);
        const auto it = spent_.find(file);
        if (it == spent_.end()) return COVER_WORK;
        return COVER_WORK - std::min<std::chrono::nanoseconds>(it->second, COVER_WORK);
    }

    // Counts what a job given `budget` came to.
    void count(const std::string& file, std::chrono::nanoseconds budget, const platform::PictureResult& result) {
        using platform::PictureOutcome;
        std::lock_guard lock(mutex_);
        switch (result.outcome) {
        case PictureOutcome::Stopped:
        case PictureOutcome::NoWorker:
            if (result.cpu > std::chrono::nanoseconds(0)) spent_[file] += result.cpu;
            return;
        case PictureOutcome::NoPicture:
            if (result.cpu >= budget) {
                spent_[file] = COVER_WORK;
                return;
            }
            break;
        case PictureOutcome::Decoded: break;
        }
        spent_.erase(file);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::chrono::nanoseconds> spent_;
};

// Never destroyed: a job's thread may count at exit.
Budgets& budgets() {
    static Budgets* const all = new Budgets();
    return *all;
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
    std::function<void()> notify;  // called once as the job ends
    // Set by a waiter that gives up, or by the job's end: the worker is killed at once.
    std::atomic<bool> stop{false};
    // The job's own copies of the pictures, and how each is to be read.
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<platform::PictureBytes> views;
    std::uint32_t size = 0;
    std::chrono::nanoseconds budget{COVER_WORK};
    std::optional<std::string> file;  // whose budget the job counts against

    void run() {
        for (std::size_t i = 0; i < views.size(); ++i) views[i].bytes = pictures[i];
        auto decoded = platform::PictureWorkers::shared().decode(
            std::span<const platform::PictureBytes>(views), size, budget, stop);
        views.clear();
        if (file) budgets().count(*file, budget, decoded);
        CoverRead result = read_of(std::move(decoded));
        pictures.clear();
        pictures.shrink_to_fit();
        std::function<void()> then;
        {
            std::lock_guard lock(mutex);
            read = std::move(result);
            done = true;
            then.swap(notify);
        }
        finished.notify_all();
        if (then) then();
    }
};

CoverJob::CoverJob(const std::optional<platform::MetadataRevision>& metadata, std::uint32_t size,
                   const std::optional<std::filesystem::path>& file) {
    const auto pictures = candidates(metadata);
    if (pictures.empty()) return;
    try {
        auto state = std::make_shared<State>();
        state->size = size;
        if (file) {
            state->file = file->native();
            state->budget = budgets().left(*state->file);
            // Spent: no cover, as for pictures that do not decode.
            if (state->budget <= std::chrono::nanoseconds(0)) return;
        }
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
    if (auto read = ended_by(deadline)) return std::move(*read);
    if (!state_ || taken_) return {std::nullopt, false};
    state_->stop = true;
    std::unique_lock lock(state_->mutex);
    if (!state_->finished.wait_for(lock, STOP_WAIT, [&] { return state_->done; })) return {std::nullopt, false};
    taken_ = true;
    return std::move(state_->read);
}

std::optional<CoverRead> CoverJob::ended_by(std::chrono::steady_clock::time_point deadline) {
    if (taken_) return std::nullopt;
    if (!state_) {
        taken_ = true;
        return CoverRead{std::nullopt, !not_started_};
    }
    std::unique_lock lock(state_->mutex);
    if (!state_->finished.wait_until(lock, deadline, [&] { return state_->done; })) return std::nullopt;
    taken_ = true;
    return std::move(state_->read);
}

void CoverJob::when_ended(std::function<void()> notify) {
    if (state_) {
        std::unique_lock lock(state_->mutex);
        if (!state_->done) {
            state_->notify = std::move(notify);
            return;
        }
    }
    notify();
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
        CoverJob job(reader->metadata(), size, path);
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
