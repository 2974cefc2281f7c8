// X clients that come and go: connects to the display named by DISPLAY and leaves again, every
// 20 ms, until it is stopped. On a server that resets when its last client leaves, each departure
// starts a reset, during which the server drops the connections that reach it; a program starting
// meanwhile meets that. bench/window_launches.sh runs it beside the launches it counts.
//
//   quenzo_x_churn
#include <chrono>
#include <thread>

#include <X11/Xlib.h>

int main() {
    while (true) {
        if (Display* display = XOpenDisplay(nullptr)) XCloseDisplay(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
