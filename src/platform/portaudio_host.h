// The audio device layer over PortAudio (ALSA and JACK host APIs).
//
// Device ids are "host API name:device name". PortAudio lists devices only when it
// initialises, so `devices()` (and `find()` for an id it does not know) lists them
// again, but only while no stream of this layer is open: PortAudio is never
// terminated under a running stream. Supported configuration ranges are probed with
// Pa_IsFormatSupported and kept until the next listing.
//
// Errors of running streams: a stream that stops by itself calls its error
// callback; late and lost blocks are counted (`AudioStream::underflows/overflows`),
// never printed from the audio thread.
//
// Thread contract: not on the audio thread (the host and its devices lock a mutex).
#pragma once

#include "platform/audio_device.h"

namespace platform {

// The process's PortAudio host, made on first use. Silences ALSA's and JACK's own
// messages on standard error and keeps JACK from starting a server by itself.
AudioHost& portaudio_host();

// Silences the messages that ALSA and the JACK client library print on standard
// error. Safe to call more than once.
void quiet_audio_libraries();

}  // namespace platform
