#include "recorder/write_loop.h"

#include <memory>
#include <thread>
#include <vector>

#include "recorder/resampler.h"
#include "recorder/sink.h"
#include "recorder/wav_sink.h"

namespace recorder {

namespace {

constexpr std::size_t BATCH_SAMPLES = 8192;
constexpr std::size_t FLUSH_SAMPLES = 96;  // 48 frames of silence

std::expected<std::unique_ptr<Sink>, std::string> make_sink(platform::UniqueFd file, Format format,
                                                            const LameApi& lame) {
    if (format == Format::Mp3) {
        auto sink = Mp3Sink::create(std::move(file), lame);
        if (!sink) return std::unexpected(std::move(sink.error()));
        return std::unique_ptr<Sink>(std::move(*sink));
    }
    return std::unique_ptr<Sink>(std::make_unique<WavSink>(std::move(file), file_rate(format)));
}

}  // namespace

std::expected<void, std::string> write_loop(platform::UniqueFd file, platform::RingConsumer ring, Format format,
                                            std::uint32_t engine_rate, const WriterStop* stop,
                                            const LameApi& lame) {
    Resampler resampler(engine_rate, file_rate(format));
    auto made = make_sink(std::move(file), format, lame);
    if (!made) return std::unexpected(std::move(made.error()));
    std::unique_ptr<Sink> sink = std::move(*made);

    std::vector<float> batch(BATCH_SAMPLES);
    std::size_t held = 0;  // samples in batch; an unpaired last sample waits for its partner
    std::vector<float> output;
    output.reserve(16384);

    for (;;) {
        // Seen before popping: when the producer was already gone, the pop below
        // takes everything it pushed.
        const bool gone = ring.producer_gone() || (stop != nullptr && stop->passed());
        held += ring.pop(batch.data() + held, BATCH_SAMPLES - held);
        const std::size_t whole = held & ~std::size_t{1};
        if (whole > 0) {
            output.clear();
            resampler.process(std::span<const float>(batch.data(), whole), output);
            if (auto written = sink->write(output); !written) return written;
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
    if (auto written = sink->write(output); !written) return written;
    return sink->finish();
}

}  // namespace recorder
