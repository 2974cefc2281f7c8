// The audio device layer over PortAudio (ALSA and JACK host APIs).
//
// Device ids are "host API name:device name". PortAudio lists devices only when it
// initialises, so `devices()` (and `find()` for an id it does not know) lists them
// again, but only while no stream of this layer is open: PortAudio is never
// terminated under a running stream. Supported configuration ranges are probed with
// Pa_IsFormatSupported and kept until the next listing.
//
// The JACK server of PortAudio's JACK host API may go away under it (see jack_watch.h): from then
// on the JACK host API's streams stay open when dropped, PortAudio is not terminated (its JACK host
// API would abort the program), and the devices are no longer listed anew in this process: a
// listing keeps the other host APIs' devices as they were, without the JACK ones. A running stream
// whose device no longer asks for blocks (a JACK server gone under an ALSA device of type "jack")
// is aborted when dropped instead of waiting for blocks that never come.
//
// A stream whose start failed half-way (PortAudio's ALSA layer gives its callback thread one second
// to start the device, which a busy machine can exceed: "le périphérique son n'a pas démarré à
// temps") can be neither started, stopped nor closed safely: dropping it leaves it open, and the
// devices are not listed again in this process.
//
// Errors of running streams: a stream that stops by itself, late (output) and lost
// (input) blocks are noted by the stream's callbacks (`AudioStream::underflows/
// overflows`) and reported through the error callback once a second by a watcher
// thread of the stream (`trouble_text`), never from a callback thread.
//
// ALSA streams ask for real-time (FIFO) scheduling of their callback thread and play at
// normal priority when the system refuses; JACK streams run on the JACK server's terms.
//
// Thread contract: not on the audio thread (the host and its devices lock a mutex).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/audio_device.h"

namespace platform {

// The process's PortAudio host, made on first use. Silences ALSA's and JACK's own
// messages on standard error and keeps JACK from starting a server by itself.
AudioHost& portaudio_host();

// Silences the messages that ALSA and the JACK client library print on standard
// error. Safe to call more than once.
void quiet_audio_libraries();

// Text of a running stream's trouble report: `blocks` late output blocks ("3 blocs en
// retard") or lost input blocks ("1 bloc perdu"); none for 0.
std::optional<std::string> trouble_text(Direction direction, std::uint64_t blocks);

}  // namespace platform
