// Test helpers: X displays for the window's start-up tests. A private X server (Xvfb) of the test's
// own, and a stand-in display in front of it that drops the first connections it gets, as an X
// server drops the connections that reach it while it resets after its last client left.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/files/unique_fd.h"

namespace test_support {

// An Xvfb on a display number it picks itself (-displayfd), with no access control and no reset,
// stopped when the owner goes and killed when the test process ends in any way. `ok()` is false
// when Xvfb is missing or did not start within 60 s.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool ok() const { return number_ >= 0; }
    int number() const { return number_; }

private:
    pid_t pid_ = -1;
    int number_ = -1;
};

// Display ":number()" on the local socket X clients try first. The first `drop` connections are
// closed as soon as they are accepted; later ones are relayed both ways to display `target`.
// `ok()` is false when no free display number could be taken.
class DroppingDisplay {
public:
    DroppingDisplay(int target, int drop);
    ~DroppingDisplay();
    DroppingDisplay(const DroppingDisplay&) = delete;
    DroppingDisplay& operator=(const DroppingDisplay&) = delete;

    bool ok() const { return number_ >= 0; }
    int number() const { return number_; }
    // Connections accepted so far, dropped or relayed.
    int connections() const { return connections_.load(); }

private:
    void run();

    int target_;
    int drop_;
    int number_ = -1;
    platform::UniqueFd listener_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace test_support
