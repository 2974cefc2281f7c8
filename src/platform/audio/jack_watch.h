// Whether the JACK server that PortAudio's JACK host API reached is still there.
//
// PortAudio's JACK host API keeps one JACK client for the process. Once its server has gone, every
// request of that client fails, and PortAudio asserts that they succeed: stopping or closing a stream
// of that host API waits ten minutes for the server's process thread and then aborts, and so does
// Pa_Terminate (which closes the client), at a device listing or at the end of the program. Nothing
// of PortAudio says that its server has gone, so a client of our own, opened on the same server
// just before PortAudio's, watches it: JACK tells every client of a server that stops, and a
// request to a server that has gone fails at once.
//
// Thread contract: not on the audio thread (JACK requests go through a socket).
#pragma once

#include <atomic>
#include <memory>

#include <jack/jack.h>

namespace platform {

class JackWatch {
public:
    // A watch on the JACK server that clients of this process reach now (JACK_DEFAULT_SERVER),
    // never starting one; null when none answers.
    static std::unique_ptr<JackWatch> open();
    ~JackWatch();
    JackWatch(const JackWatch&) = delete;
    JackWatch& operator=(const JackWatch&) = delete;

    // Whether the server still answers: JACK has not told it gone, and it answers a request now.
    bool alive();

private:
    JackWatch() = default;
    static void on_shutdown(jack_status_t, const char*, void* self);

    jack_client_t* client_ = nullptr;
    std::atomic<bool> gone_{false};
};

}  // namespace platform
