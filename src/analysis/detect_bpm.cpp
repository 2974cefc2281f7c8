#include "analysis/detect_bpm.h"

#include "analysis/beat_envelopes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace analysis {

namespace {

// Multiply-adds below which one thread does a whole stage.
constexpr std::size_t PARALLEL_WORK = std::size_t{1} << 22;
constexpr unsigned MAX_THREADS = 4;

// How many threads share `work` multiply-adds spread over `items` independent items.
std::size_t parts_for(std::size_t work, std::size_t items) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min<std::size_t>({cores, MAX_THREADS, items, work / PARALLEL_WORK + 1}));
}

// Runs part(0) .. part(parts - 1), the first on this thread, the others on threads of
// their own when the system gives them; all are done on return. `part` must not throw.
template <class Part>
void in_parts(std::size_t parts, const Part& part) {
    std::vector<std::thread> helpers;
    std::vector<std::size_t> unstarted;
    helpers.reserve(parts);
    unstarted.reserve(parts);
    for (std::size_t i = 1; i < parts; ++i) {
        try {
            helpers.emplace_back([&part, i] { part(i); });
        } catch (const std::system_error&) {
            unstarted.push_back(i);
        }
    }
    part(0);
    for (const std::size_t i : unstarted) part(i);
    for (auto& t : helpers) t.join();
}

// Stage 2: onset strength minus its local mean over +-w hops, floored at 0.
std::vector<double> thresholded_onsets(const BeatEnvelopes& env, double per_second) {
    const std::size_t k_count = env.low.size();
    std::vector<double> onset(k_count, 0.0);
    for (std::size_t k = 1; k < k_count; ++k) {
        const float v = 1.5f * std::max(env.low[k] - env.low[k - 1], 0.0f) +
                        std::max(env.full[k] - env.full[k - 1], 0.0f);
        onset[k] = static_cast<double>(v);
    }
    const auto w = static_cast<std::size_t>(std::floor(0.25 * per_second));
    std::vector<double> prefix(k_count + 1, 0.0);
    for (std::size_t j = 0; j < k_count; ++j) prefix[j + 1] = prefix[j] + onset[j];
    std::vector<double> out(k_count);
    for (std::size_t k = 0; k < k_count; ++k) {
        const std::size_t lo = k > w ? k - w : 0;
        const std::size_t hi = std::min(k_count, k + w + 1);
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        out[k] = std::max(onset[k] - mean, 0.0);
    }
    return out;
}

// Stage 3: the lag (in hops) of the best prior-weighted autocorrelation, 0 for none.
std::size_t best_lag(const std::vector<double>& o, double per_second) {
    const std::size_t k_count = o.size();
    const auto lag_min = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(60.0 * per_second / 200.0)));
    const auto lag_max = static_cast<std::size_t>(std::ceil(60.0 * per_second / 60.0));
    if (lag_max + 1 >= k_count) return 0;
    std::vector<double> ac(lag_max + 2, 0.0);
    // Each lag is its own sum: runs of lags go to a few threads.
    const std::size_t lags = lag_max + 2 - lag_min;
    const std::size_t parts = parts_for(lags * k_count, lags);
    in_parts(parts, [&](std::size_t part) {
        const std::size_t from = lag_min + lags * part / parts, to = lag_min + lags * (part + 1) / parts;
        for (std::size_t lag = from; lag < to; ++lag) {
            double sum = 0.0;
            const std::size_t count = k_count - lag;
            for (std::size_t j = 0; j < count; ++j) sum += o[j] * o[j + lag];
            ac[lag] = sum / static_cast<double>(count);
        }
    });
    double best = 0.0;
    std::size_t best_at = 0;
    for (std::size_t lag = lag_min; lag <= lag_max; ++lag) {
        const double octaves = std::log2((60.0 * per_second / static_cast<double>(lag)) / 120.0) / 0.9;
        const double prior = std::exp(-0.5 * octaves * octaves);
        const double score = 2 * lag <= lag_max + 1 ? prior * (ac[lag] + 0.5 * ac[2 * lag]) : prior * ac[lag];
        if (score > best) {
            best = score;
            best_at = lag;
        }
    }
    return best_at;
}

// Hops with an onset: their index and thresholded strength.
struct Onsets {
    std::vector<double> at, weight;
};

// The best phase bin over some candidate tempos: the strictly largest smoothed
// histogram value, the first one on ties. `tempo` indexes the candidates; it is past
// their end when no value was taken.
struct Phase {
    double score = std::numeric_limits<double>::lowest();
    std::size_t tempo = static_cast<std::size_t>(-1);
    int bin = 0;
};

// Onsets whose bins are computed at once, before they are added in order.
constexpr std::size_t BIN_BATCH = 2048;

Phase best_phase_of(std::span<const double> tempos, std::size_t first_index, const Onsets& onsets,
                    double per_second) {
    Phase best;
    const std::size_t n = onsets.at.size();
    std::array<int, BIN_BATCH> bins{};
    for (std::size_t t = 0; t < tempos.size(); ++t) {
        std::array<double, 96> h{};
        const double beat_hops = 60.0 * per_second / tempos[t];
        for (std::size_t from = 0; from < n; from += BIN_BATCH) {
            const std::size_t m = std::min(BIN_BATCH, n - from);
            const double* at = onsets.at.data() + from;
            // Position in beats, >= 0 and far below 2^31: truncation to int is the floor.
            for (std::size_t i = 0; i < m; ++i) {
                const double phi = at[i] / beat_hops;
                const double frac = phi - static_cast<double>(static_cast<int>(phi));
                const int bin = static_cast<int>(frac * 96.0);
                bins[i] = bin >= 96 ? 0 : bin;  // frac just below 1 may round up to 96
            }
            const double* weight = onsets.weight.data() + from;
            for (std::size_t i = 0; i < m; ++i) h[bins[i]] += weight[i];
        }
        double sum = 0.0;
        for (const double v : h) sum += v;
        const double mean = sum / 96.0;
        for (int m = 0; m < 96; ++m) {
            const double s = (h[(m + 95) % 96] + 2.0 * h[m] + h[(m + 1) % 96]) / 4.0 - mean;
            if (s > best.score) best = Phase{s, first_index + t, m};
        }
    }
    return best;
}

// The candidates are independent: runs of them go to a few threads, and the runs'
// bests are then compared in the order of the candidates, as one scan would.
Phase best_phase(const std::vector<double>& tempos, const Onsets& onsets, double per_second) {
    const std::size_t parts = parts_for(tempos.size() * onsets.at.size(), tempos.size());
    std::vector<Phase> found(parts);
    in_parts(parts, [&](std::size_t part) {
        const std::size_t from = tempos.size() * part / parts, to = tempos.size() * (part + 1) / parts;
        found[part] = best_phase_of(std::span(tempos).subspan(from, to - from), from, onsets, per_second);
    });
    Phase best;
    for (const Phase& p : found)
        if (p.score > best.score) best = p;
    return best;
}

double per_second_of(std::uint32_t rate) {
    return static_cast<double>(rate) / static_cast<double>(beat_hop(rate));
}

// About eight seconds of hops are needed.
bool long_enough(std::size_t hops, double per_second) {
    return hops >= static_cast<std::size_t>(std::floor(8.0 * per_second));
}

}  // namespace

std::optional<Beat> detect_bpm(std::span<const float> mono, std::uint32_t rate) {
    if (rate == 0) return std::nullopt;
    const std::size_t hop = beat_hop(rate);
    if (!long_enough((mono.size() + hop - 1) / hop, per_second_of(rate))) return std::nullopt;
    return detect_bpm_from(beat_envelopes(mono, rate), rate);
}

std::optional<Beat> detect_bpm_from(const BeatEnvelopes& env, std::uint32_t rate) {
    if (rate == 0) return std::nullopt;
    const std::size_t hop = beat_hop(rate);
    const double per_second = per_second_of(rate);
    if (!long_enough(env.low.size(), per_second)) return std::nullopt;

    const std::vector<double> o = thresholded_onsets(env, per_second);
    double total = 0.0;
    for (const double v : o) total += v;
    if (!(total > 0.0)) return std::nullopt;

    const std::size_t lag = best_lag(o, per_second);
    if (lag == 0) return std::nullopt;
    double coarse = 60.0 * per_second / static_cast<double>(lag);
    while (coarse < 70.0) coarse *= 2.0;
    while (coarse > 180.0) coarse /= 2.0;

    // Stage 4: only hops with an onset contribute to the phase histograms.
    Onsets onsets;
    for (std::size_t k = 0; k < o.size(); ++k) {
        if (o[k] > 0.0) {
            onsets.at.push_back(static_cast<double>(k));
            onsets.weight.push_back(o[k]);
        }
    }
    std::vector<double> tempos;
    const double last = 1.03 * coarse;
    for (double t = 0.97 * coarse; t <= last; t += 0.01) tempos.push_back(t);
    const Phase found = best_phase(tempos, onsets, per_second);
    const double best_tempo = found.tempo < tempos.size() ? tempos[found.tempo] : coarse;
    const int best_bin = found.tempo < tempos.size() ? found.bin : 0;
    const double beat_s = 60.0 / best_tempo;
    Beat beat;
    beat.bpm = std::round(best_tempo * 100.0) / 100.0;
    beat.offset = std::fmod(static_cast<double>(hop) * 0.5 / rate + (best_bin / 96.0) * beat_s, beat_s);
    return beat;
}

}  // namespace analysis
