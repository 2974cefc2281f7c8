#include "recorder/write_loop.h"

#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "recorder/resampler.h"
#include "recorder/sink.h"
#include "recorder/wav_sink.h"

namespace recorder {

namespace {

constexpr std::size_t BATCH_SAMPLES = 8192;
constexpr std::size_t FLUSH_SAMPLES = 96;  // 48 frames of silence
constexpr double MP3_BYTES_PER_SECOND = 320000.0 / 8.0;

std::expected<std::unique_ptr<Sink>, std::string> make_sink(platform::UniqueFd file, Format format,
                                                            const LameApi& lame) {
    if (format == Format::Mp3) {
        auto sink = Mp3Sink::create(std::move(file), lame);
        if (!sink) return std::unexpected(std::move(sink.error()));
        return std::unique_ptr<Sink>(std::move(*sink));
    }
    return std::unique_ptr<Sink>(std::make_unique<WavSink>(std::move(file), file_rate(format)));
}

// After a write error, once the sink is gone: makes what reached the file readable (a WAV
// gets the size fields of its whole frames) and brings it back if its folder went away; a file
// that holds no audio is removed.
// Return: what the file holds, or `message` when it holds no audio.
std::expected<Kept, std::string> keep_after_error(FileKeeper& keeper, Format format, std::string message) {
    double seconds = 0;
    if (format == Format::Mp3) {
        struct stat st {};
        if (keeper.fd() >= 0 && ::fstat(keeper.fd(), &st) == 0 && S_ISREG(st.st_mode))
            seconds = static_cast<double>(st.st_size) / MP3_BYTES_PER_SECOND;
    } else if (auto data = settle_wav(keeper.fd())) {
        seconds = static_cast<double>(*data / 6) / file_rate(format);
    }
    if (seconds <= 0) {
        keeper.discard();
        return std::unexpected(std::move(message));
    }
    if (auto kept = keeper.keep(); !kept) return std::unexpected(std::move(kept.error()));
    const StopCause cause = is_full_disk(message) ? StopCause::DiskFull : StopCause::WriteError;
    return Kept{keeper.path(), keeper.rescued(), Kept::Stop{cause, std::move(message), seconds}, keeper.moved()};
}

}  // namespace

std::expected<Kept, std::string> write_loop(platform::UniqueFd file, platform::RingConsumer ring, Format format,
                                            std::uint32_t engine_rate, const WriterStop* stop,
                                            const LameApi& lame, const FilePlace* place) {
    Resampler resampler(engine_rate, file_rate(format));
    const int fd = file.get();
    FileKeeper keeper(fd, place);
    auto made = make_sink(std::move(file), format, lame);
    if (!made) return std::unexpected(std::move(made.error()));
    std::unique_ptr<Sink> sink = std::move(*made);
    // A failed write or finish: the sink goes (flushing what it can and closing its
    // descriptor) and the kept descriptor tells what reached the file.
    auto failed = [&](std::string message) {
        sink.reset();
        return keep_after_error(keeper, format, std::move(message));
    };

    std::vector<float> batch(BATCH_SAMPLES);
    std::size_t held = 0;  // samples in batch; an unpaired last sample waits for its partner
    std::vector<float> output;
    output.reserve(16384);

    for (;;) {
        keeper.look(fd);
        // Seen before popping: when the producer was already gone, the pop below
        // takes everything it pushed.
        const bool gone = ring.producer_gone() || (stop != nullptr && stop->passed());
        held += ring.pop(batch.data() + held, BATCH_SAMPLES - held);
        const std::size_t whole = held & ~std::size_t{1};
        if (whole > 0) {
            output.clear();
            resampler.process(std::span<const float>(batch.data(), whole), output);
            if (auto written = sink->write(output); !written) return failed(std::move(written.error()));
            if (held > whole) batch[0] = batch[whole];
            held -= whole;
            continue;
        }
        if (gone) break;
        std::this_thread::sleep_for(WRITER_IDLE_SLEEP);
    }

    output.clear();
    if (!resampler.bypass()) {
        const std::vector<float> silence(FLUSH_SAMPLES, 0.0f);
        resampler.process(silence, output);
    }
    if (auto written = sink->write(output); !written) return failed(std::move(written.error()));
    if (auto finished = sink->finish(); !finished) return failed(std::move(finished.error()));
    if (auto kept = keeper.keep(); !kept) return std::unexpected(std::move(kept.error()));
    return Kept{keeper.path(), keeper.rescued(), std::nullopt, keeper.moved()};
}

}  // namespace recorder
