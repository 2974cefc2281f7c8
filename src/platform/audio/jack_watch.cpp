#include "platform/audio/jack_watch.h"

namespace platform {

std::unique_ptr<JackWatch> JackWatch::open() {
    std::unique_ptr<JackWatch> watch(new JackWatch());
    jack_status_t status{};
    // Named as Quenzo's other JACK clients, so that Quenzo's own port lists leave it out. Never
    // activated: it has no ports and no process thread, and JACK still tells it when the server
    // stops (its notification thread reads the server's socket).
    watch->client_ = jack_client_open("Quenzo", JackNoStartServer, &status);
    if (!watch->client_) return nullptr;
    jack_on_info_shutdown(watch->client_, &JackWatch::on_shutdown, watch.get());
    return watch;
}

JackWatch::~JackWatch() {
    // A client of a server that has gone is left as it is: once the other clients of the process
    // have closed, its close reaches memory that the library has let go (a crash at the end of the
    // program).
    if (client_ && alive()) jack_client_close(client_);
}

bool JackWatch::alive() {
    if (gone_.load(std::memory_order_acquire)) return false;
    // A round trip to the server: it fails at once once the server has gone, even before JACK's
    // notification of it has come.
    char* uuid = jack_get_uuid_for_client_name(client_, jack_get_client_name(client_));
    if (!uuid) {
        gone_.store(true, std::memory_order_release);
        return false;
    }
    jack_free(uuid);
    return true;
}

// On JACK's notification thread: only a flag.
void JackWatch::on_shutdown(jack_status_t, const char*, void* self) {
    static_cast<JackWatch*>(self)->gone_.store(true, std::memory_order_release);
}

}  // namespace platform
