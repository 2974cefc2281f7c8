/*
 * Starts and ends a recording. start() makes the folder and a new file, launches write_loop on its
 * own thread with the file, the consumer end of a sample ring and a FilePlace for rescue, and
 * hands the producer end back to the caller. stop() asks the writer to give up by a deadline, and
 * finish() waits for its result and adds the seconds lost to dropped samples. The move assignment
 * and the destructor both finish a writer that is still valid first.
 */
#include "recorder/recording.h"

#include <system_error>

#include <fmt/format.h>

#include "recorder/naming.h"
#include "platform/files/errno_text.h"

namespace recorder {

namespace {

// Creates a file that did not exist, never replacing one: with a recording already
// started in the same second, the next free " (n)" name is taken.
std::expected<std::pair<platform::UniqueFd, std::filesystem::path>, std::string> create_file(
    const std::filesystem::path& folder, Format format) {
    // One timestamp serves every name attempt, so each " (n)" name shares the same second.
    const std::int64_t now = local_seconds(std::chrono::system_clock::now());
    auto created = create_new_file(folder, [&](int copy) { return recording_file_name(now, format, copy); });
    if (!created) {
        return std::unexpected(
            fmt::format("fichier : {}", platform::errno_text(created.error(), platform::FileAccess::Write)));
    }
    return std::move(*created);
}

}  // namespace

std::expected<Started, std::string> Recording::start(const std::filesystem::path& folder, Format format,
                                                     std::uint32_t engine_rate, CopyRange copy) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(fmt::format("dossier d'enregistrement : {}",
                                           platform::errno_text(ec.value(), platform::FileAccess::Write)));
    }

    auto created = create_file(folder, format);
    if (!created) return std::unexpected(std::move(created.error()));
    auto& [file, path] = *created;

    // The ring's capacity is 8 times the engine rate: at 48000 Hz that is 384000.
    auto [producer, consumer] = platform::spsc_ring(8 * static_cast<std::size_t>(engine_rate));
    auto dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<WriterStop>();
    auto rescue = std::make_shared<RescueStatus>();

    Recording recording;
    try {
        recording.writer = std::async(std::launch::async,
                                      [file = std::move(file), consumer = std::move(consumer), format, engine_rate,
                                       stop, place = FilePlace{path, default_dir(), std::move(copy), rescue}]() mutable {
                                          return write_loop(std::move(file), std::move(consumer), format,
                                                            engine_rate, stop.get(), system_lame(), &place);
                                      });
    } catch (const std::system_error& e) {
        // No thread: nothing will ever be written, so the empty file goes too.
        std::filesystem::remove(path, ec);
        return std::unexpected(
            fmt::format("fil d'écriture : {}", platform::errno_text(e.code().value(), platform::FileAccess::Read)));
    }
    recording.path = std::move(path);
    recording.started = std::chrono::steady_clock::now();
    recording.dropped = dropped;
    recording.writer_stop = std::move(stop);
    recording.engine_rate = engine_rate;
    recording.rescue = std::move(rescue);
    return Started{std::move(recording), std::move(producer), std::move(dropped)};
}

void Recording::stop(std::chrono::milliseconds detach_wait) {
    // A second call does nothing, so the first deadline stands.
    if (stopping) return;
    stopping = true;
    if (writer_stop) writer_stop->give_up_at(std::chrono::steady_clock::now() + detach_wait);
}

bool Recording::ended(std::chrono::milliseconds wait) const {
    // A recording without a writer (moved from or already finished) counts as ended.
    return !writer.valid() || writer.wait_for(wait) == std::future_status::ready;
}

std::expected<Kept, std::string> Recording::finish(std::chrono::milliseconds detach_wait) && {
    // get() leaves the future invalid, so a second finish() lands here.
    if (!writer.valid()) return std::unexpected(std::string("le fil d'écriture s'est arrêté"));
    stop(detach_wait);
    std::expected<Kept, std::string> result;
    try {
        result = writer.get();
    } catch (...) {
        result = std::unexpected(std::string("le fil d'écriture s'est arrêté"));
    }
    // A dropped count of 96000 at an engine rate of 48000 gives 2.0 lost seconds; a zero rate
    // leaves lost_seconds untouched.
    if (result && dropped && engine_rate > 0)
        result->lost_seconds = static_cast<double>(dropped->load(std::memory_order_relaxed)) / engine_rate;
    // The counter stays shared with the Started value that start() returned; this object only lets
    // go of its own share.
    dropped.reset();
    writer_stop.reset();
    return result;
}

Recording& Recording::operator=(Recording&& other) noexcept {
    if (this != &other) {
        // A writer still running here is finished, and its result dropped, before this object
        // takes over the other's writer.
        if (writer.valid()) (void)std::move(*this).finish();
        path = std::move(other.path);
        started = other.started;
        dropped = std::move(other.dropped);
        writer = std::move(other.writer);
        writer_stop = std::move(other.writer_stop);
        engine_rate = other.engine_rate;
        rescue = std::move(other.rescue);
        stopping = other.stopping;
    }
    return *this;
}

Recording::~Recording() {
    // Destroying a recording whose writer is still valid stops it and blocks until write_loop
    // returns.
    if (writer.valid()) (void)std::move(*this).finish();
}

}  // namespace recorder
