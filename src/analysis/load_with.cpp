#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <fmt/format.h>

#include "analysis/cover.h"
#include "analysis/detect_all.h"
#include "platform/media_reader.h"

namespace analysis {

namespace {

constexpr std::uint32_t COVER_SIZE = 512;
// Beyond this a duration estimate is taken as nonsense and nothing is reserved.
constexpr double MAX_ESTIMATE_S = 6.0 * 3600.0;

// Room for the whole track from the container's duration estimate, plus a little,
// so that the array is normally allocated once.
void reserve_from_estimate(std::vector<float>& samples, const platform::AudioTrack& track) {
    if (track.rate == 0 || !(track.duration_s > 0.0) || track.duration_s > MAX_ESTIMATE_S) return;
    const double frames = track.duration_s * track.rate * 1.01 + track.rate;
    try {
        samples.reserve(static_cast<std::size_t>(frames) * 2);
    } catch (const std::bad_alloc&) {
        // Grow as the buffers come instead.
    }
}

// Room for `extra` more samples. Grows by a quarter at least, so that a wrong
// estimate still costs amortised linear time without doubling the peak memory.
void make_room(std::vector<float>& samples, std::size_t extra) {
    const std::size_t need = samples.size() + extra;
    if (need <= samples.capacity()) return;
    samples.reserve(std::max(need, samples.capacity() + samples.capacity() / 4));
}

// Appends one decoded buffer as stereo frames: L = first channel, R = second (or the
// first again for mono); further channels and an incomplete last frame are dropped.
void append_stereo(std::vector<float>& samples, const platform::AudioBuffer& buffer) {
    const std::size_t c = buffer.channels == 0 ? 1 : buffer.channels;
    const std::size_t frames = buffer.samples.size() / c;
    if (frames == 0) return;
    make_room(samples, frames * 2);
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

std::expected<Analysis, std::string> load(const std::filesystem::path& path, const std::optional<Known>& known) {
    auto file = platform::open_media_file(path);
    if (!file) return std::unexpected(fmt::format("fichier introuvable : {}", file.error()));
    auto reader = platform::MediaReader::open(std::move(*file), platform::extension_hint(path));
    if (!reader) return std::unexpected(fmt::format("format non reconnu : {}", reader.error().text()));

    Analysis result;
    try {
        result.cover = cover_of(reader->metadata(), COVER_SIZE);
    } catch (const std::bad_alloc&) {
        // A picture too large for the memory left: no cover, the track still loads.
    }

    const auto track = reader->default_audio_track();
    if (!track) return std::unexpected(std::string("pas de piste audio"));
    if (!track->audio_params) return std::unexpected(std::string("codec inconnu"));
    auto decoder = reader->make_decoder(*track);
    if (!decoder) return std::unexpected(fmt::format("codec non pris en charge : {}", decoder.error().text()));

    TrackAudio decoded;
    reserve_from_estimate(decoded.samples, *track);
    const platform::BufferSink sink = [&decoded](const platform::AudioBuffer& buffer) {
        // A buffer without a rate keeps the one before: a rate of 0 would break
        // every time computation downstream.
        if (buffer.rate > 0) decoded.rate = buffer.rate;
        append_stereo(decoded.samples, buffer);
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
            return std::unexpected(fmt::format("lecture : {}", next.error().text()));
        }
        if (!*next) break;
        if (packet.track() != track->id) continue;
        if (const auto r = decoder->decode(packet, sink); decode_failed(r))
            return std::unexpected(fmt::format("décodage : {}", r.error().text()));
    }
    if (const auto r = decoder->flush(sink); decode_failed(r))
        return std::unexpected(fmt::format("décodage : {}", r.error().text()));

    if (decoded.samples.size() < 2) return std::unexpected(std::string("aucun son décodé"));
    // A wildly high duration estimate leaves unused room; give it back.
    if (decoded.samples.capacity() > decoded.samples.size() + decoded.samples.size() / 4)
        decoded.samples.shrink_to_fit();

    decoded.frames = decoded.samples.size() / 2;
    {
        const std::vector<float> mono = mono_of(decoded.samples);

        if (known) {
            result.waveform = waveform(mono, decoded.rate);
            result.bpm = known->bpm;
            result.offset = known->offset;
            result.key = known->key;
        } else {
            Detection found = detect_all(mono, decoded.rate);
            result.waveform = std::move(found.waveform);
            if (found.beat) {
                result.bpm = found.beat->bpm;
                result.offset = found.beat->offset;
            }
            result.key = found.key;
        }
    }

    result.audio = std::make_shared<const TrackAudio>(std::move(decoded));
    return result;
}

}  // namespace

std::expected<Analysis, std::string> load_with(const std::filesystem::path& path, const std::optional<Known>& known) {
    try {
        return load(path, known);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("mémoire insuffisante"));
    }
}

}  // namespace analysis
