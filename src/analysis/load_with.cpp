#include "analysis/analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "analysis/cover.h"
#include "analysis/detect_bpm.h"
#include "analysis/frame_feed.h"
#include "analysis/overview_pass.h"
#include "key/detect_key.h"
#include "platform/media/media_reader.h"

namespace analysis {

namespace {

constexpr std::uint32_t COVER_SIZE = 512;
// Processor time the decoding of one file may take on the loading thread, after its header. A
// two-hour mix in MP3 at 320 kbit/s takes about 9 s of it (and 90 s of wall time on a busy
// machine, which costs none of it): this spares real files many times over, a six-hour
// recording included, and still frees a deck held by a damaged one.
constexpr std::chrono::seconds DECODE_WORK{120};
// The highest sample rate taken: twice the highest that recorders and converters offer (384 kHz).
// A crafted header declaring gigahertz would make every analysis allocate for that rate.
constexpr std::uint32_t MAX_RATE = 768'000;
// Beyond this a duration estimate is taken as nonsense and nothing is reserved.
constexpr double MAX_ESTIMATE_S = 6.0 * 3600.0;
// Frames an analysis thread waits for before it wakes (about 1.5 s of audio: each
// wake costs the decoder a system call), and takes at most at once (about 1 ms of
// work, the longest the decoder may wait to move the array).
constexpr std::size_t MIN_BLOCK = 65536;
constexpr std::size_t MAX_BLOCK = 262144;
// Rates an analysis thread follows before it waits for the end of the decoding.
constexpr unsigned MAX_RATES = 3;
// Frames converted to mono at a time, small enough to stay in the processor's cache.
constexpr std::size_t PIECE = 8192;
// Samples of the array faulted in at a time (8 MB), and at most this far beyond what
// is decoded (64 MB, some 50 ms of the fastest decoding), so that a wrong length
// estimate makes little memory resident.
constexpr std::size_t FAULT_PIECE = std::size_t{2} << 20;
constexpr std::size_t FAULT_REACH = std::size_t{16} << 20;

std::string too_long(const platform::DecodeError& error) {
    return fmt::format("lecture abandonnée : {}", error.text());
}

std::string rate_refused(std::uint32_t rate) {
    return fmt::format("fréquence d'échantillonnage non prise en charge : {} Hz", rate);
}

// Room for the whole track from the container's duration estimate, plus a little,
// so that the array is normally allocated once.
// Return: the frames the estimate gives, 0 when there is none.
std::size_t reserve_from_estimate(FrameFeed& feed, const platform::AudioTrack& track) {
    if (track.rate == 0 || !(track.duration_s > 0.0) || track.duration_s > MAX_ESTIMATE_S) return 0;
    const double frames = track.duration_s * track.rate * 1.01 + track.rate;
    try {
        feed.reserve(static_cast<std::size_t>(frames) * 2);
    } catch (const std::bad_alloc&) {
        // Grow as the buffers come instead.
    }
    return static_cast<std::size_t>(frames);
}

// Room for `extra` more samples. Grows by a quarter at least, so that a wrong
// estimate still costs amortised linear time without doubling the peak memory.
void make_room(FrameFeed& feed, const std::vector<float>& samples, std::size_t extra) {
    const std::size_t need = samples.size() + extra;
    if (need <= samples.capacity()) return;
    feed.reserve(std::max(need, samples.capacity() + samples.capacity() / 4));
}

// Appends one decoded buffer as stereo frames: L = first channel, R = second (or the
// first again for mono); further channels and an incomplete last frame are dropped.
void append_stereo(FrameFeed& feed, std::vector<float>& samples, const platform::AudioBuffer& buffer) {
    const std::size_t c = buffer.channels == 0 ? 1 : buffer.channels;
    const std::size_t frames = buffer.samples.size() / c;
    if (frames == 0) return;
    make_room(feed, samples, frames * 2);
    const float* in = buffer.samples.data();
    if (c == 2) {
        samples.insert(samples.end(), in, in + frames * 2);
        return;
    }
    const std::size_t at = samples.size();
    samples.resize(at + frames * 2);
    float* out = samples.data() + at;
    for (std::size_t f = 0; f < frames; ++f) {
        out[2 * f] = in[f * c];
        out[2 * f + 1] = c >= 2 ? in[f * c + 1] : in[f * c];
    }
}

// Runs one analysis over the frames as the feed publishes them, converted to the mono
// signal the analyses take, (L + R) * 0.5. `start(pass, rate)` makes the analysis
// anew at the track's rate, again whenever that rate changes. Return: true once the
// analysis saw every frame; false when the feed was cancelled.
template <class Pass, class Start>
bool follow(FrameFeed& feed, std::optional<Pass>& pass, Start start) {
    std::vector<float> mono(PIECE);
    std::size_t next = 0;
    unsigned generation = 0;
    // A file whose rate keeps changing would make the analysis start over and over:
    // after a few changes it waits for the end and runs once over the whole track.
    std::size_t min_block = MIN_BLOCK;
    for (;;) {
        const FrameFeed::Block block = feed.enter(next, generation, min_block, MAX_BLOCK);
        if (block.status == FrameFeed::Status::Cancelled) return false;
        // Leaves the block however this turn ends, so that the decoder never waits on it.
        struct Leave {
            FrameFeed& feed;
            bool inside;
            ~Leave() {
                if (inside) feed.leave();
            }
        } leave{feed, block.status == FrameFeed::Status::Frames};
        if (block.generation != generation) {
            generation = block.generation;
            if (generation > MAX_RATES) min_block = std::numeric_limits<std::size_t>::max();
            pass.reset();
            start(pass, block.rate);
        }
        if (block.status == FrameFeed::Status::End) return true;
        for (std::size_t done = 0; done < block.count; done += PIECE) {
            const std::size_t m = std::min(PIECE, block.count - done);
            const float* s = block.frames + 2 * done;
            for (std::size_t i = 0; i < m; ++i) mono[i] = (s[2 * i] + s[2 * i + 1]) * 0.5f;
            pass->add({mono.data(), m});
        }
        next = block.first + block.count;
    }
}

// The analysis threads of one load. Dropping them cancels the feed and joins them.
// When the system gives no thread, a job runs on the loading thread in finish().
class Followers {
public:
    explicit Followers(FrameFeed& feed) : feed_(feed) {}
    Followers(const Followers&) = delete;
    Followers& operator=(const Followers&) = delete;
    ~Followers() {
        feed_.cancel();
        for (auto& t : threads_) t.join();
    }

    void start(std::function<void()> job) {
        auto guarded = [this, job = std::move(job)] {
            try {
                job();
            } catch (...) {
                // Only memory can run out here; the load then fails as a whole.
                failed_ = true;
            }
        };
        try {
            threads_.emplace_back(guarded);
        } catch (const std::system_error&) {
            later_.push_back(std::move(guarded));
        }
    }

    // Pre: the feed is closed. Return: false when a job failed.
    bool finish() {
        for (auto& t : threads_) t.join();
        threads_.clear();
        for (auto& job : later_) job();
        later_.clear();
        return !failed_;
    }

private:
    FrameFeed& feed_;
    std::vector<std::thread> threads_;
    std::vector<std::function<void()>> later_;
    std::atomic<bool> failed_{false};
};

std::expected<Analysis, std::string> load(const std::filesystem::path& path, const std::optional<Known>& known,
                                          std::chrono::milliseconds cover_wait, CoverUse cover_use) {
    auto file = platform::open_media_file(path);
    if (!file) return std::unexpected(fmt::format("fichier introuvable : {}", file.error()));
    auto reader = platform::MediaReader::open(std::move(*file), platform::extension_hint(path));
    if (!reader) {
        if (reader.error().kind == platform::DecodeErrorKind::TooLong) return std::unexpected(too_long(reader.error()));
        return std::unexpected(fmt::format("format non reconnu : {}", reader.error().text()));
    }

    Analysis result;
    // The pictures' bytes stay valid while the reader lives; the cover job copies them.
    const std::optional<platform::MetadataRevision> metadata = reader->metadata();

    const auto track = reader->default_audio_track();
    if (!track) return std::unexpected(std::string("pas de piste audio"));
    if (!track->audio_params) return std::unexpected(std::string("codec inconnu"));
    if (track->rate > MAX_RATE) return std::unexpected(rate_refused(track->rate));
    auto decoder = reader->make_decoder(*track);
    if (!decoder) return std::unexpected(fmt::format("codec non pris en charge : {}", decoder.error().text()));
    reader->allow_work(DECODE_WORK);

    TrackAudio decoded;
    FrameFeed feed(decoded.samples);
    const std::size_t expected = reserve_from_estimate(feed, *track);

    // The overview (with the tempo envelopes) and the key follow the decoder on their
    // own threads, each over the frames decoded so far; another one faults in the
    // memory the decoder will write next.
    std::optional<OverviewPass> overview;
    std::optional<key::KeyDetector> key;
    bool overview_done = false, key_done = false;
    // The cover decodes beside the track, over its own copy of the pictures.
    std::shared_ptr<CoverJob> cover;
    if (cover_use == CoverUse::Decode) cover = std::make_shared<CoverJob>(metadata, COVER_SIZE, path);
    Followers followers(feed);
    followers.start([&] {
        overview_done = follow(feed, overview, [expected](auto& pass, std::uint32_t rate) {
            pass.emplace(rate, expected);
        });
    });
    followers.start([&feed] {
        FrameFeed::Ahead ahead;
        while (feed.fault_in_next(ahead, FAULT_PIECE, FAULT_REACH)) {
        }
    });
    if (!known) {
        followers.start([&] {
            key_done = follow(feed, key, [](auto& detector, std::uint32_t rate) { detector.emplace(rate); });
        });
    }

    std::uint32_t refused_rate = 0;
    const platform::BufferSink sink = [&decoded, &feed, &refused_rate](const platform::AudioBuffer& buffer) {
        if (buffer.rate > MAX_RATE || refused_rate) {
            refused_rate = std::max(refused_rate, buffer.rate);
            return;
        }
        // A buffer without a rate keeps the one before: a rate of 0 would break
        // every time computation downstream.
        if (buffer.rate > 0) decoded.rate = buffer.rate;
        append_stereo(feed, decoded.samples, buffer);
        feed.publish(decoded.rate);
    };
    // A decode error other than a malformed packet ends the load.
    const auto decode_failed = [](const std::expected<void, platform::DecodeError>& r) {
        return !r && r.error().kind != platform::DecodeErrorKind::Malformed;
    };

    platform::Packet packet;
    for (;;) {
        const auto next = reader->next_packet(packet);
        if (!next) {
            const auto kind = next.error().kind;
            // A read error or a truncated end: keep what was decoded so far.
            if (kind == platform::DecodeErrorKind::Io || kind == platform::DecodeErrorKind::Reset) break;
            if (kind == platform::DecodeErrorKind::TooLong) return std::unexpected(too_long(next.error()));
            return std::unexpected(fmt::format("lecture : {}", next.error().text()));
        }
        if (!*next) break;
        if (packet.track() != track->id) continue;
        if (const auto r = decoder->decode(packet, sink); decode_failed(r))
            return std::unexpected(fmt::format("décodage : {}", r.error().text()));
        if (refused_rate) return std::unexpected(rate_refused(refused_rate));
    }
    if (const auto r = decoder->flush(sink); decode_failed(r))
        return std::unexpected(fmt::format("décodage : {}", r.error().text()));
    if (refused_rate) return std::unexpected(rate_refused(refused_rate));

    if (decoded.samples.size() < 2) return std::unexpected(std::string("aucun son décodé"));
    feed.close();
    if (!followers.finish() || !overview_done || (!known && !key_done) || !overview)
        throw std::bad_alloc();
    if (cover) {
        if (auto read = cover->ended_by(std::chrono::steady_clock::now() + cover_wait))
            result.cover = std::move(read->image);
        else
            result.late_cover = std::move(cover);
    }

    // A wildly high duration estimate leaves unused room; give it back.
    if (decoded.samples.capacity() > decoded.samples.size() + decoded.samples.size() / 4)
        decoded.samples.shrink_to_fit();
    decoded.frames = decoded.samples.size() / 2;

    OverviewAndEnvelopes pass = overview->finish();
    result.waveform = std::move(pass.waveform);
    if (known) {
        result.bpm = known->bpm;
        result.offset = known->offset;
        result.key = known->key;
    } else {
        if (const auto beat = detect_bpm_from(pass.envelopes, decoded.rate)) {
            result.bpm = beat->bpm;
            result.offset = beat->offset;
        }
        if (key) result.key = key->finish();
    }

    result.audio = std::make_shared<const TrackAudio>(std::move(decoded));
    return result;
}

}  // namespace

std::expected<Analysis, std::string> load_with(const std::filesystem::path& path, const std::optional<Known>& known,
                                              std::chrono::milliseconds cover_wait, CoverUse cover) {
    try {
        return load(path, known, cover_wait, cover);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("mémoire insuffisante"));
    }
}

}  // namespace analysis
