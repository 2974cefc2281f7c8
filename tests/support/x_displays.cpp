/*
 * Two helpers for tests that need an X display. PrivateXServer finds Xvfb on PATH, forks it with a
 * pipe as its -displayfd, reads the display number it reports, and terminates it on destruction.
 * DroppingDisplay listens as a display of its own in the abstract socket namespace. Its thread
 * closes the first `drop` connections at once and relays later ones, byte for byte, to display
 * `target`. display_address gives both the same addressing.
 */
#include "support/x_displays.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {
namespace {

// The address of display `number` in the abstract socket namespace, which X clients on Linux try
// before the file under /tmp/.X11-unix.
socklen_t display_address(int number, sockaddr_un& address) {
    // Zeroed first: the length returned below stops at the name, and nothing after it is part of
    // the address.
    address = {};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    // A leading NUL puts the name in the abstract namespace, so no file is created. E.g. display
    // 700 is "/tmp/.X11-unix/X700" (19 bytes), and its length is offsetof(sun_path) + 1 + 19, with
    // no trailing NUL counted.
    address.sun_path[0] = '\0';
    name.copy(address.sun_path + 1, name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Repeats send until every byte is out, because a stream socket may take only part of the buffer.
// MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

PrivateXServer::PrivateXServer() {
    std::string program;
    if (const char* path = std::getenv("PATH")) {
        std::string_view dirs(path);
        // Takes the first PATH entry that holds an executable Xvfb, one colon-separated entry per
        // pass.
        while (program.empty() && !dirs.empty()) {
            const auto colon = dirs.find(':');
            const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / "Xvfb";
            if (::access(candidate.c_str(), X_OK) == 0) program = candidate.string();
            dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        }
    }
    // With no Xvfb found, nothing is started and no display number is read.
    if (program.empty()) return;

    int ends[2];
    // O_CLOEXEC keeps both ends out of Xvfb; only the copy made on fd 3 in the child survives
    // exec.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    platform::UniqueFd read_end(ends[0]);
    platform::UniqueFd write_end(ends[1]);

    constexpr int DISPLAY_FD = 3;
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(DISPLAY_FD), "-nolisten", "tcp",
                                  "-noreset", "-screen", "0", "1024x768x24"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    platform::UniqueFd quiet(null);

    // fork rather than posix_spawn: the server must die with the test process even when that is
    // killed, which only the child can ask for. Between fork and exec: async-signal-safe calls only.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl ran, the death signal would never come, so the child
        // quits instead of outliving the test.
        if (::getppid() != parent) ::_exit(127);
        // When the write end already is fd 3, dup2 would do nothing and leave close-on-exec set,
        // so the flag is cleared instead.
        const bool display_fd_open = write_end.get() == DISPLAY_FD ? ::fcntl(DISPLAY_FD, F_SETFD, 0) == 0
                                                                     : ::dup2(write_end.get(), DISPLAY_FD) >= 0;
        if (!display_fd_open || ::dup2(quiet.get(), STDOUT_FILENO) < 0 || ::dup2(quiet.get(), STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) return;
    // Closing the parent's write end lets read return 0 once Xvfb exits, which ends the wait below
    // instead of running out the 60 s.
    write_end = platform::UniqueFd();

    // Xvfb writes its display number and a newline once it accepts connections.
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        pollfd ready{read_end.get(), POLLIN, 0};
        // The 100 ms poll timeout lets the loop recheck the deadline while Xvfb is silent.
        if (::poll(&ready, 1, 100) <= 0) continue;
        char chunk[32];
        const ssize_t got = ::read(read_end.get(), chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    // atoi takes the leading digits, e.g. "99\n" gives display 99. Without a newline within 60 s,
    // number_ is left untouched.
    if (text.find('\n') != std::string::npos) number_ = std::atoi(text.c_str());
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // SIGTERM gets up to 100 × 50 ms = 5 s to end the server before SIGKILL; the last waitpid
    // reaps it either way.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        ::usleep(50'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

DroppingDisplay::DroppingDisplay(int target, int drop) : target_(target), drop_(drop) {
    // Tries display numbers 700 to 999 and keeps the first one whose abstract name is free.
    for (int number = 700; number < 1000 && number_ < 0; ++number) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return;
        sockaddr_un address;
        const socklen_t length = display_address(number, address);
        // bind fails when another process already holds that display name, so the next number is
        // tried.
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) continue;
        if (::listen(fd.get(), 16) != 0) return;
        listener_ = std::move(fd);
        number_ = number;
    }
    // The relay thread starts only once a listener is bound, so a display without a number runs no
    // thread.
    if (number_ >= 0) thread_ = std::thread([this] { run(); });
}

DroppingDisplay::~DroppingDisplay() {
    // run checks stop_ at least every 50 ms, its poll timeout, so the join waits no longer than
    // one pass.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void DroppingDisplay::run() {
    // Each relayed connection: the client's end, then the server's end.
    std::vector<platform::UniqueFd> ends;
    while (!stop_) {
        // Rebuilt each pass: entry 0 is the listener, and entry i + 1 watches ends[i].
        std::vector<pollfd> watched{{listener_.get(), POLLIN, 0}};
        for (const auto& end : ends) watched.push_back({end.get(), POLLIN, 0});
        if (::poll(watched.data(), watched.size(), 50) <= 0) continue;

        if (watched[0].revents & POLLIN) {
            platform::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client) {
                // Connections are numbered from 0. The first `drop_` ones are closed as soon as
                // `client` goes out of scope. E.g. with drop 2, the third connection is the first
                // one relayed.
                const int index = connections_.fetch_add(1);
                if (index >= drop_) {
                    platform::UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                    sockaddr_un address;
                    const socklen_t length = display_address(target_, address);
                    // When the target display cannot be reached, the client's connection is closed
                    // as well.
                    if (server && ::connect(server.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
                        ends.push_back(std::move(client));
                        ends.push_back(std::move(server));
                    }
                }
            }
        }
        // A pair whose either end closed or failed is dropped whole.
        std::vector<bool> closed(ends.size() / 2, false);
        // `watched` was built before this pass's accept, so a pair added just now is read from the
        // next pass on.
        for (std::size_t i = 0; i + 1 < watched.size() && i < ends.size(); ++i) {
            const short events = watched[i + 1].revents;
            if (events == 0) continue;
            char buffer[65536];
            const ssize_t got = ::recv(ends[i].get(), buffer, sizeof buffer, 0);
            // i ^ 1 names the other end of the same pair, e.g. 4 and 5. A failed read or forward
            // marks pair i / 2 closed.
            if (got <= 0 || !write_all(ends[i ^ 1].get(), buffer, static_cast<std::size_t>(got))) closed[i / 2] = true;
        }
        // Erased from the last pair down, so the indices of pairs not yet erased stay valid.
        for (std::size_t pair = closed.size(); pair-- > 0;) {
            if (!closed[pair]) continue;
            ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(2 * pair), ends.begin() + static_cast<std::ptrdiff_t>(2 * pair + 2));
        }
    }
}

}  // namespace test_support
