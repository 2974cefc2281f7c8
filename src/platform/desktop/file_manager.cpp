#include "platform/desktop/file_manager.h"
#include "platform/desktop/file_actions.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace platform::desktop {

namespace {

// How long the file manager may take to answer before the folder is opened instead.
constexpr const char* REPLY_TIMEOUT = "--reply-timeout=5000";

// Starts `args[0]`, found through PATH, with `args` as its arguments; its input is /dev/null and,
// with `quiet`, its output too. Return: the child, or absent when it could not be started.
std::optional<pid_t> spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    FileActions actions;
    actions.null(0, O_RDONLY);
    if (quiet) {
        actions.null(1, O_WRONLY);
        actions.null(2, O_WRONLY);
    }
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return std::nullopt;
    return pid;
}

// Return: whether the child ended with status 0.
bool reap(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    return got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reaps `pid` on a detached thread; `on_failure`, when given, runs there after a child that did
// not succeed. When no thread can be started the child is left unreaped (it becomes a zombie
// until Quenzo ends) rather than making the caller wait.
void reap_later(pid_t pid, std::function<void()> on_failure = {}) {
    try {
        std::thread([pid, on_failure = std::move(on_failure)] {
            if (!reap(pid) && on_failure) on_failure();
        }).detach();
    } catch (const std::system_error&) {
    }
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

void open_folder(const std::filesystem::path& folder) {
    if (auto pid = spawn({"xdg-open", folder.string()}, false)) reap_later(*pid);
}

std::string file_uri(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolute.native()) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c) || c == '/') {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(HEX[c >> 4]);
            uri.push_back(HEX[c & 0xF]);
        }
    }
    return uri;
}

void reveal_file(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) absolute = file;
    const std::filesystem::path folder = absolute.parent_path();
    // dbus-send splits an array's text at commas; the URI has none, they are percent-encoded.
    const std::vector<std::string> call = {
        "dbus-send", "--session", "--print-reply", REPLY_TIMEOUT, "--type=method_call",
        "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(absolute), "string:"};
    if (auto pid = spawn(call, true)) {
        reap_later(*pid, [folder] { open_folder(folder); });
    } else {
        open_folder(folder);
    }
}

}  // namespace platform::desktop
