// Loading one audio file: the decoded track with its waveform overview, tempo,
// first-beat offset, key and cover.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/track_audio.h"
#include "analysis/waveform.h"
#include "platform/image/image.h"

namespace analysis {

class CoverJob;

// Values remembered from an earlier analysis; when given, no detection runs.
struct Known {
    std::optional<double> bpm;
    double offset = 0;  // seconds
    std::optional<std::uint8_t> key;
};

struct Analysis {
    std::optional<double> bpm;             // absent: no tempo
    double offset = 0;                     // first beat, seconds; 0 when no tempo was detected
    std::optional<std::uint8_t> key;       // 0..11 major C..B, 12..23 minor
    std::vector<WaveformPoint> waveform;   // one point per 256 frames
    std::optional<platform::Image> cover;  // first decodable embedded picture, fit to 512 x 512
    // The cover still decoding when the load ended (absent when there is none): it goes on, within
    // its processor-time bound, while someone holds it, and ends with its last holder.
    std::shared_ptr<CoverJob> late_cover;
    std::shared_ptr<const TrackAudio> audio;   // never null in a loaded Analysis
};

// How long a load waits for its cover once its sound is ready: a real cover takes tens of
// milliseconds (a 3000 x 3000 JPEG) to well under a second (a 6000 x 6000 PNG) of processor time.
// A cover later than that, on a very busy machine or from a crafted picture, comes after the
// track, as its late cover.
inline constexpr std::chrono::milliseconds COVER_WAIT{1500};

// Whether a load decodes the file's cover: bulk analysis keeps none.
enum class CoverUse { Decode, Skip };

// Decodes the whole file to interleaved stereo float (mono gives L = R, further
// channels are dropped), builds the overview and, unless `known` is given, detects
// tempo, first beat and key.
// Return: the analysis, or a French message ("fichier introuvable : …", also for a folder
// or anything else that is not a regular file, "format non reconnu : …", "pas de piste
// audio", "codec inconnu", "codec non pris en charge : …", "lecture : …", "décodage : …",
// "aucun son décodé", or "mémoire insuffisante" when the track does not fit in memory).
// Blocking, takes a fraction of a second per minute of audio: worker threads only.
// While it decodes, the overview, the key (unless `known` is given) and, unless `cover` is Skip,
// the cover run beside it (the cover in a picture worker, analysis/cover.h), with one more thread
// that faults in the memory it writes next; the tempo search afterwards shares its work with up to
// three threads. All are joined before it returns; once the sound is ready the load waits for its
// cover at most `cover_wait` (and the cover's own processor-time bound); a cover not decoded by
// then goes on decoding as the analysis's late cover.
std::expected<Analysis, std::string> load_with(const std::filesystem::path& path, const std::optional<Known>& known,
                                              std::chrono::milliseconds cover_wait = COVER_WAIT,
                                              CoverUse cover = CoverUse::Decode);

}  // namespace analysis
