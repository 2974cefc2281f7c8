// Stereo MP3 writer over LAME: 320 kbit/s, 44100 Hz input, quality 0, every other
// encoder setting left at LAME's default.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <lame.h>

#include "recorder/buffered_writer.h"
#include "recorder/sink.h"

namespace recorder {

// The LAME functions the writer calls. system_lame() is the real library; tests
// may hand in their own table.
struct LameApi {
    lame_t (*init)();
    int (*set_num_channels)(lame_t, int);
    int (*set_in_samplerate)(lame_t, int);
    int (*set_brate)(lame_t, int);
    int (*set_quality)(lame_t, int);
    int (*init_params)(lame_t);
    int (*encode_interleaved_float)(lame_t, const float*, int, unsigned char*, int);
    int (*flush)(lame_t, unsigned char*, int);
    int (*close)(lame_t);
};

const LameApi& system_lame();

// Name of a negative LAME code returned by a setting or lame_init_params,
// e.g. "BadBRate"; unknown codes give "Other(code)".
std::string lame_init_error_name(int code);
// Name of a negative LAME code returned by an encoding or flushing call,
// e.g. "BufferTooSmall"; unknown codes give "Other(code)".
std::string lame_encode_error_name(int code);

class Mp3Sink final : public Sink {
public:
    // Sets up the encoder, then takes the open recording file.
    // Return: "MP3 : LAME indisponible" when no encoder can be made, "MP3 : {name}"
    // when a setting is refused (the file is then closed).
    static std::expected<std::unique_ptr<Mp3Sink>, std::string> create(platform::UniqueFd file,
                                                                       const LameApi& lame = system_lame());

    // An empty block does nothing.
    std::expected<void, std::string> write(std::span<const float> samples) override;
    // Encodes what LAME still holds back (its last frames), writes it out and flushes
    // the file; the encoder and the file are closed in every case.
    std::expected<void, std::string> finish() override;

private:
    struct LameCloser {
        const LameApi* api;
        void operator()(lame_global_flags* handle) const { api->close(handle); }
    };
    using LameHandle = std::unique_ptr<lame_global_flags, LameCloser>;

    Mp3Sink(platform::UniqueFd file, LameHandle lame, const LameApi& api);

    const LameApi* api_;
    BufferedWriter out_;
    std::vector<unsigned char> buf_;
    LameHandle lame_;
};

}  // namespace recorder
