#include "platform/audio/portaudio_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <pa_linux_alsa.h>
#include <portaudio.h>

#include "platform/audio/jack_watch.h"

namespace platform {

namespace {

// Rates probed for every device, with the device's own default rate added. Each
// probe opens the device (tens of milliseconds for some ALSA plugins), so the list
// holds the rates a master device runs at, not every rate there is.
constexpr std::uint32_t PROBE_RATES[] = {44100, 48000, 88200, 96000, 192000};
// Formats probed, in list order (the engine prefers float among equal channel counts).
constexpr SampleFormat PROBE_FORMATS[] = {SampleFormat::I16, SampleFormat::I32, SampleFormat::F32};

std::optional<PaSampleFormat> to_pa(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return paInt8;
        case SampleFormat::U8: return paUInt8;
        case SampleFormat::I16: return paInt16;
        case SampleFormat::I24: return paInt24;
        case SampleFormat::I32: return paInt32;
        case SampleFormat::F32: return paFloat32;
        case SampleFormat::U16:
        case SampleFormat::F64: return std::nullopt;
    }
    return std::nullopt;
}

std::string pa_text(PaError err) {
    if (err == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText) return info->errorText;
    }
    return Pa_GetErrorText(err);
}

constexpr const char* GONE = "périphérique son débranché";
constexpr const char* STUCK = "le périphérique son n'a pas démarré à temps (machine trop occupée)";

// PortAudio's library state, shared by the host, its devices and its streams.
struct Core {
    struct Entry {
        DeviceId id;
        PaDeviceIndex index;
    };

    std::mutex mutex;
    bool initialized = false;
    std::string init_error;
    int open_streams = 0;
    std::vector<Entry> table;
    std::map<std::pair<std::string, Direction>, std::vector<ConfigRange>> ranges;
    // PortAudio's JACK host API is up (it reached a JACK server when PortAudio initialised), and
    // the watch on that server (none when it could not be opened).
    bool jack_api = false;
    std::unique_ptr<JackWatch> jack_watch;

    // PortAudio is never terminated under an open stream: at the end of the process only a stuck
    // stream (see PaAudioStream) or a stream of a JACK server that has gone can still be open.
    ~Core() {
        if (initialized && open_streams == 0 && jack_server_alive()) Pa_Terminate();
    }

    // Whether PortAudio's JACK host API, when it is up, still has its server: a stream of that host
    // API may then be stopped and closed, and PortAudio terminated. Once the server has gone (or
    // when it cannot be known) they would abort the program (see jack_watch.h).
    bool jack_server_alive() { return !jack_api || (jack_watch && jack_watch->alive()); }

    // Pre: mutex held. Lists the devices again when no stream is open (or never listed). Once the
    // JACK server of PortAudio's JACK host API has gone, PortAudio stays as it is for the rest of the
    // process: its other host APIs' devices keep their listing, the JACK ones are gone from it.
    void relist() {
        if (initialized && !jack_server_alive()) {
            forget_jack_devices();
            return;
        }
        if (open_streams > 0 && initialized) return;
        if (initialized) Pa_Terminate();
        table.clear();
        ranges.clear();
        quiet_audio_libraries();
        // Opened before PortAudio's JACK client, on the server that this one will reach.
        if (!jack_watch || !jack_watch->alive()) jack_watch = JackWatch::open();
        PaError err = Pa_Initialize();
        initialized = err == paNoError;
        init_error = initialized ? std::string() : pa_text(err);
        jack_api = initialized && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0;
        if (!jack_api) jack_watch.reset();
        if (!initialized) return;
        PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
            if (!info || !api || !info->name || !api->name) continue;
            DeviceId id{api->name, info->name};
            // Two devices of one host API with one name: the first keeps it.
            if (std::none_of(table.begin(), table.end(), [&](const Entry& e) { return e.id == id; }))
                table.push_back({std::move(id), i});
        }
    }

    // Pre: mutex held. Drops the JACK host API's devices from the listing: none of them opens
    // without its server.
    void forget_jack_devices() {
        std::erase_if(table, [](const Entry& e) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(e.index);
            const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
            return api && api->type == paJACK;
        });
    }

    void ensure() {
        if (!initialized) relist();
    }

    // Pre: mutex held.
    std::optional<PaDeviceIndex> index_of(const DeviceId& id) {
        ensure();
        for (const Entry& e : table)
            if (e.id == id) return e.index;
        return std::nullopt;
    }

    // Pre: mutex held.
    std::optional<DeviceId> id_of(PaDeviceIndex index) {
        for (const Entry& e : table)
            if (e.index == index) return e.id;
        return std::nullopt;
    }

    static PaStreamParameters params(PaDeviceIndex index, int channels, PaSampleFormat format, Direction dir) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        PaStreamParameters p{};
        p.device = index;
        p.channelCount = channels;
        p.sampleFormat = format;
        p.suggestedLatency = dir == Direction::Output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
        return p;
    }

    static bool supported(PaDeviceIndex index, int channels, SampleFormat format, std::uint32_t rate, Direction dir) {
        PaStreamParameters p = params(index, channels, *to_pa(format), dir);
        return Pa_IsFormatSupported(dir == Direction::Input ? &p : nullptr, dir == Direction::Output ? &p : nullptr,
                                    rate) == paFormatIsSupported;
    }

    // Pre: mutex held. The ranges at the largest channel count that opens at some
    // rate: one range per format, from the lowest to the highest rate that opened
    // (formats other than float are tried at the default rate only).
    std::vector<ConfigRange> probe(PaDeviceIndex index, Direction dir) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        int max_channels = dir == Direction::Output ? info->maxOutputChannels : info->maxInputChannels;
        std::vector<std::uint32_t> rates(std::begin(PROBE_RATES), std::end(PROBE_RATES));
        auto default_rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
        if (default_rate > 0) rates.push_back(default_rate);
        std::sort(rates.begin(), rates.end());
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());

        // The largest count first; a device that refuses it is tried in stereo, then mono.
        std::vector<int> counts = {std::min(max_channels, 0xffff)};
        for (int fallback : {2, 1})
            if (fallback < counts.front()) counts.push_back(fallback);

        std::vector<ConfigRange> out;
        for (int ch : counts) {
            if (ch < 1 || !out.empty()) break;
            std::vector<std::uint32_t> ok;
            for (std::uint32_t rate : rates)
                if (supported(index, ch, SampleFormat::F32, rate, dir)) ok.push_back(rate);
            if (ok.empty()) continue;
            std::uint32_t at = std::find(ok.begin(), ok.end(), default_rate) != ok.end() ? default_rate : ok.front();
            for (SampleFormat format : PROBE_FORMATS) {
                if (format == SampleFormat::F32 || supported(index, ch, format, at, dir))
                    out.push_back({static_cast<std::uint16_t>(ch), ok.front(), ok.back(), format});
            }
        }
        return out;
    }
};

// How often a running stream's late or lost blocks are reported.
constexpr auto TROUBLE_REPORT_PERIOD = std::chrono::seconds(1);
// A running stream that has asked for no block for this long has lost its device.
constexpr auto SILENT_DEVICE = std::chrono::milliseconds(500);

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct CallbackState {
    OutputCallback output;
    InputCallback input;
    ErrorCallback error;
    Direction direction = Direction::Output;
    std::size_t channels = 0;
    std::atomic<std::uint64_t> underflows{0};
    std::atomic<std::uint64_t> overflows{0};
    std::atomic<bool> stopping{false};
    // Set when the stream stops by itself; the watcher thread reports it.
    std::atomic<bool> finished{false};
    // When the device last asked for a block (or the stream was started), steady clock nanoseconds.
    std::atomic<std::int64_t> last_block{0};
};

int on_block(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags flags, void* user) {
    auto* state = static_cast<CallbackState*>(user);
    state->last_block.store(steady_ns(), std::memory_order_relaxed);
    if (flags & (paOutputUnderflow | paOutputOverflow)) state->underflows.fetch_add(1, std::memory_order_relaxed);
    if (flags & (paInputOverflow | paInputUnderflow)) state->overflows.fetch_add(1, std::memory_order_relaxed);
    std::size_t samples = frames * state->channels;
    if (out) state->output(out, samples);
    if (in) state->input(in, samples);
    return paContinue;
}

// PortAudio may call this on the stream's own callback thread: it only raises a flag.
void on_finished(void* user) {
    static_cast<CallbackState*>(user)->finished.store(true, std::memory_order_release);
}

// Reports, once per period, the blocks the device flagged late (output) or lost
// (input) since the last report, and once that the stream stopped by itself, through
// the stream's error callback. Runs on its own thread until `stop` is requested;
// never on the audio thread.
void watch_troubles(CallbackState& state, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    std::uint64_t reported = 0;
    bool finish_reported = false;
    for (;;) {
        wake.wait_for(lock, stop, TROUBLE_REPORT_PERIOD, [] { return false; });
        if (stop.stop_requested()) return;
        std::uint64_t now = state.direction == Direction::Output ? state.underflows.load(std::memory_order_relaxed)
                                                                 : state.overflows.load(std::memory_order_relaxed);
        if (auto text = trouble_text(state.direction, now - reported); text && state.error) state.error(*text);
        reported = now;
        if (!finish_reported && state.finished.load(std::memory_order_acquire) &&
            !state.stopping.load(std::memory_order_acquire)) {
            finish_reported = true;
            if (state.error) state.error("le flux s'est arrêté de lui-même");
        }
    }
}

class PaAudioStream final : public AudioStream {
public:
    // `alsa`: the stream is on PortAudio's ALSA host API, whose callback thread runs
    // at normal priority unless asked (JACK's callback thread follows its server).
    // `jack`: the stream is on PortAudio's JACK host API.
    PaAudioStream(std::shared_ptr<Core> core, PaStream* stream, std::unique_ptr<CallbackState> state, bool alsa,
                  bool jack)
        : core_(std::move(core)), stream_(stream), state_(std::move(state)), alsa_(alsa), jack_(jack) {}

    ~PaAudioStream() override {
        state_->stopping.store(true, std::memory_order_release);
        if (watch_.joinable()) {
            watch_.request_stop();
            watch_.join();
        }
        std::lock_guard lock(core_->mutex);
        // A stuck stream: stopping or closing it would join and cancel its ended callback thread by a
        // handle that may by now name another thread of the process (the next stream's callback
        // thread: this call would wait for it for ever, then cancel it). A stream of a JACK server
        // that has gone: stopping it waits ten minutes for the server, closing it aborts the program
        // (see jack_watch.h). Either stays open and counted, and PortAudio keeps its callback state.
        if (stuck_ || (jack_ && !core_->jack_server_alive())) {
            (void)state_.release();
            return;
        }
        if (Pa_IsStreamStopped(stream_) == 0) {
            // A stop lets the blocks in flight play out, which a device that no longer asks for blocks
            // never does: PortAudio's ALSA layer then polls it 2048 times (12 to 19 s) before giving
            // up, for an ALSA device of type jack whose server has gone, for one. Such a stream is
            // aborted: its callback thread, waiting on the device, is cancelled at once.
            const bool silent = steady_ns() - state_->last_block.load(std::memory_order_relaxed) >
                                std::chrono::nanoseconds(SILENT_DEVICE).count();
            if (silent || !core_->jack_server_alive())
                Pa_AbortStream(stream_);
            else
                Pa_StopStream(stream_);
        }
        Pa_CloseStream(stream_);
        --core_->open_streams;
    }

    std::expected<void, std::string> start() override {
        std::lock_guard lock(core_->mutex);
        if (stuck_) return std::unexpected(std::string(STUCK));
        // The callback thread asks for real-time (FIFO) scheduling; PortAudio starts it
        // at normal priority, silently, when the system refuses.
        if (alsa_) PaAlsa_EnableRealtimeScheduling(stream_, 1);
        state_->last_block.store(steady_ns(), std::memory_order_relaxed);
        PaError err = Pa_StartStream(stream_);
        if (err != paNoError) {
            // PortAudio's ALSA layer waits one second for its callback thread to start the device;
            // on a busy machine it gives up, ends the thread and leaves the stream neither running
            // nor stopped, for good.
            stuck_ = Pa_IsStreamStopped(stream_) == 0 && Pa_IsStreamActive(stream_) == 0;
            return std::unexpected(err == paTimedOut ? std::string(STUCK) : pa_text(err));
        }
        if (!watch_.joinable())
            watch_ = std::jthread([state = state_.get()](std::stop_token stop) { watch_troubles(*state, stop); });
        return {};
    }

    std::uint64_t underflows() const override { return state_->underflows.load(std::memory_order_relaxed); }
    std::uint64_t overflows() const override { return state_->overflows.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<Core> core_;
    PaStream* stream_;
    std::unique_ptr<CallbackState> state_;
    bool alsa_ = false;
    bool jack_ = false;
    // The start failed half-way: see `start`.
    bool stuck_ = false;
    std::jthread watch_;
};

class PaAudioDevice final : public AudioDevice {
public:
    PaAudioDevice(std::shared_ptr<Core> core, DeviceId id) : core_(std::move(core)), id_(std::move(id)) {}

    DeviceId id() const override { return id_; }

    std::expected<std::string, std::string> name() const override {
        std::lock_guard lock(core_->mutex);
        if (!core_->index_of(id_)) return std::unexpected(GONE);
        return id_.name;
    }

    bool supports(Direction direction) const override {
        std::lock_guard lock(core_->mutex);
        auto index = core_->index_of(id_);
        if (!index) return false;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(*index);
        return (direction == Direction::Output ? info->maxOutputChannels : info->maxInputChannels) > 0;
    }

    std::expected<std::uint32_t, std::string> default_output_rate() const override {
        std::lock_guard lock(core_->mutex);
        auto index = core_->index_of(id_);
        if (!index) return std::unexpected(GONE);
        long rate = std::lround(Pa_GetDeviceInfo(*index)->defaultSampleRate);
        if (rate <= 0) return std::unexpected("fréquence par défaut inconnue");
        return static_cast<std::uint32_t>(rate);
    }

    std::expected<std::vector<ConfigRange>, std::string> configs(Direction direction) const override {
        std::lock_guard lock(core_->mutex);
        auto index = core_->index_of(id_);
        if (!index) return std::unexpected(GONE);
        auto key = std::make_pair(id_.text(), direction);
        auto found = core_->ranges.find(key);
        if (found == core_->ranges.end()) found = core_->ranges.emplace(key, core_->probe(*index, direction)).first;
        return found->second;
    }

    std::expected<StreamHandle, std::string> build_output(const StreamConfig& config, OutputCallback data,
                                                          ErrorCallback error) const override {
        auto state = std::make_unique<CallbackState>();
        state->output = std::move(data);
        state->error = std::move(error);
        return build(config, Direction::Output, std::move(state));
    }

    std::expected<StreamHandle, std::string> build_input(const StreamConfig& config, InputCallback data,
                                                         ErrorCallback error) const override {
        auto state = std::make_unique<CallbackState>();
        state->input = std::move(data);
        state->error = std::move(error);
        return build(config, Direction::Input, std::move(state));
    }

private:
    std::expected<StreamHandle, std::string> build(const StreamConfig& config, Direction dir,
                                                   std::unique_ptr<CallbackState> state) const {
        auto format = to_pa(config.format);
        if (!format) return std::unexpected(pa_text(paSampleFormatNotSupported));
        if (config.channels == 0) return std::unexpected(pa_text(paInvalidChannelCount));
        std::lock_guard lock(core_->mutex);
        auto index = core_->index_of(id_);
        if (!index) return std::unexpected(GONE);
        const PaHostApiInfo* api = Pa_GetHostApiInfo(Pa_GetDeviceInfo(*index)->hostApi);
        const bool jack = api && api->type == paJACK;
        // A JACK device whose server has gone would fail to open, and could not be closed.
        if (jack && !core_->jack_server_alive()) return std::unexpected(GONE);
        state->channels = config.channels;
        state->direction = dir;
        PaStreamParameters p = Core::params(*index, config.channels, *format, dir);
        PaStream* stream = nullptr;
        PaError err = Pa_OpenStream(&stream, dir == Direction::Input ? &p : nullptr,
                                    dir == Direction::Output ? &p : nullptr, config.rate,
                                    paFramesPerBufferUnspecified, paNoFlag, &on_block, state.get());
        if (err != paNoError) return std::unexpected(pa_text(err));
        Pa_SetStreamFinishedCallback(stream, &on_finished);
        ++core_->open_streams;
        const bool alsa = api && api->type == paALSA;
        return std::make_unique<PaAudioStream>(core_, stream, std::move(state), alsa, jack);
    }

    std::shared_ptr<Core> core_;
    DeviceId id_;
};

class PaAudioHost final : public AudioHost {
public:
    PaAudioHost() : core_(std::make_shared<Core>()) {
        // A DJ program must never start a JACK server (and grab the card) by itself.
        setenv("JACK_NO_START_SERVER", "1", 0);
    }

    std::expected<std::vector<DeviceHandle>, std::string> devices() override {
        std::lock_guard lock(core_->mutex);
        core_->relist();
        if (!core_->initialized) return std::unexpected(core_->init_error);
        std::vector<DeviceHandle> out;
        for (const Core::Entry& e : core_->table) out.push_back(std::make_shared<PaAudioDevice>(core_, e.id));
        return out;
    }

    DeviceHandle default_output() override { return default_for(Direction::Output); }
    DeviceHandle default_input() override { return default_for(Direction::Input); }

    DeviceHandle find(const DeviceId& id) override {
        std::lock_guard lock(core_->mutex);
        if (!core_->index_of(id)) {
            core_->relist();
            if (!core_->index_of(id)) return nullptr;
        }
        return std::make_shared<PaAudioDevice>(core_, id);
    }

private:
    DeviceHandle default_for(Direction dir) {
        std::lock_guard lock(core_->mutex);
        core_->ensure();
        if (!core_->initialized) return nullptr;
        PaDeviceIndex index = dir == Direction::Output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (index == paNoDevice) return nullptr;
        auto id = core_->id_of(index);
        if (!id) return nullptr;
        return std::make_shared<PaAudioDevice>(core_, *id);
    }

    std::shared_ptr<Core> core_;
};

}  // namespace

std::optional<std::string> trouble_text(Direction direction, std::uint64_t blocks) {
    if (blocks == 0) return std::nullopt;
    const char* s = blocks > 1 ? "s" : "";
    if (direction == Direction::Output) return fmt::format("{} bloc{} en retard", blocks, s);
    return fmt::format("{} bloc{} perdu{}", blocks, s, s);
}

AudioHost& portaudio_host() {
    static PaAudioHost host;
    return host;
}

}  // namespace platform
