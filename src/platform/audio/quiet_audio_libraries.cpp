#include <dlfcn.h>

#include <jack/jack.h>

#include "platform/audio/portaudio_host.h"

namespace platform {

namespace {

// ALSA's error handler type (printf-like). libasound is loaded with PortAudio; we
// look its setter up at run time rather than linking ALSA ourselves.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
using AlsaSetHandler = int (*)(AlsaErrorHandler);

void alsa_silent(const char*, int, const char*, int, const char*, ...) {}
void jack_silent(const char*) {}

}  // namespace

void quiet_audio_libraries() {
    if (auto set = reinterpret_cast<AlsaSetHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
        set(&alsa_silent);
    }
    jack_set_error_function(&jack_silent);
    jack_set_info_function(&jack_silent);
}

}  // namespace platform
