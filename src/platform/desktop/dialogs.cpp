#include "platform/desktop/dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "platform/desktop/file_actions.h"
#include "platform/files/errno_text.h"
#include "platform/files/paths.h"
#include "platform/files/unique_fd.h"

extern char** environ;

namespace platform::desktop {
namespace {

enum class Kind { Open, Save, Folder };

// How a dialog program ended.
struct Ended {
    std::optional<int> exit_code;  // absent: killed by a signal, or its status was lost
    bool killed = false;           // ended by a signal
    std::string output;            // its standard output, bytes as written
};

// The executable `name` in one of the folders of `search_path`; an empty entry is the current folder.
std::optional<std::filesystem::path> find_program(std::string_view search_path, std::string_view name) {
    std::size_t start = 0;
    while (start <= search_path.size()) {
        const std::size_t end = std::min(search_path.find(':', start), search_path.size());
        const std::string_view folder = search_path.substr(start, end - start);
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Runs `program` with `args` (no shell), its input and error output on /dev/null and nothing else
// of ours open in it, reads its output to the end and waits for it.
std::expected<Ended, std::string> run_child(const std::filesystem::path& program, const std::vector<std::string>& args) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(fmt::format("tube : {}", errno_text(errno, FileAccess::Read)));
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);

    FileActions actions;
    if (!actions.null(0, O_RDONLY) || !actions.dup(write_end.get(), 1) || !actions.null(2, O_WRONLY) ||
        !actions.close_from(3)) {
        return std::unexpected(std::string("préparation du lancement impossible"));
    }

    std::vector<char*> argv;
    std::string argv0 = program.filename().string();
    argv.push_back(argv0.data());
    std::vector<std::string> owned = args;
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int failed = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ)) {
        return std::unexpected(fmt::format("impossible de lancer {} : {}", program.string(), errno_text(failed, FileAccess::Read)));
    }
    (void)write_end.close();

    Ended ended;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0) {
            ended.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
    if (waited == pid && WIFSIGNALED(status)) ended.killed = true;
    return ended;
}

// "*.xml *.XML": each extension in lower and in upper case.
std::string patterns(const FileFilter& filter) {
    std::string out;
    for (const auto& extension : filter.extensions) {
        std::string lower = extension;
        std::string upper = extension;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!out.empty()) out += ' ';
        out += "*." + lower;
        if (upper != lower) out += " *." + upper;
    }
    return out;
}

// The folder a dialog opens in: the one asked for, or the nearest folder above it that exists (a
// recordings folder not made yet); without one, or when nothing of it exists, the home folder.
// Absent without HOME: the dialog program then opens where it likes.
std::optional<std::filesystem::path> start_folder(const DialogOptions& options) {
    if (options.folder && !options.folder->empty()) {
        std::filesystem::path folder = without_trailing_separator(*options.folder);
        for (; !folder.empty(); folder = folder.parent_path()) {
            if (is_folder(folder)) return folder;
            if (!folder.has_relative_path()) break;
        }
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::filesystem::path(home);
}

// Where the dialog opens: the start folder (with a trailing separator, so that it is entered), or
// for a save dialog the suggested name inside it.
std::optional<std::string> start_path(Kind kind, const DialogOptions& options) {
    const auto folder = start_folder(options);
    if (kind == Kind::Save && !options.suggested_name.empty()) {
        return folder ? (*folder / options.suggested_name).native() : options.suggested_name;
    }
    if (folder) return (*folder / "").native();
    return std::nullopt;
}

std::vector<std::string> zenity_args(Kind kind, const DialogOptions& options) {
    std::vector<std::string> args{"--file-selection"};
    if (!options.title.empty()) args.push_back("--title=" + options.title);
    if (kind == Kind::Save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (kind == Kind::Folder) args.push_back("--directory");
    if (const auto start = start_path(kind, options)) args.push_back("--filename=" + *start);
    if (kind != Kind::Folder && options.filter) {
        args.push_back(fmt::format("--file-filter={} | {}", options.filter->name, patterns(*options.filter)));
    }
    return args;
}

std::vector<std::string> kdialog_args(Kind kind, const DialogOptions& options) {
    std::vector<std::string> args;
    if (!options.title.empty()) args.insert(args.end(), {"--title", options.title});
    args.push_back(kind == Kind::Open   ? "--getopenfilename"
                   : kind == Kind::Save ? "--getsavefilename"
                                        : "--getexistingdirectory");
    // kdialog reads the filter only after a start folder.
    args.push_back(start_path(kind, options).value_or("."));
    if (kind != Kind::Folder && options.filter) {
        args.push_back(fmt::format("{} ({})", options.filter->name, patterns(*options.filter)));
    }
    return args;
}

class DesktopDialogs final : public Dialogs {
public:
    explicit DesktopDialogs(std::string search_path) : search_path_(std::move(search_path)) {}

    DialogChoice open_file(const DialogOptions& options) override { return show(Kind::Open, options); }
    DialogChoice save_file(const DialogOptions& options) override { return show(Kind::Save, options); }
    DialogChoice choose_folder(const DialogOptions& options) override { return show(Kind::Folder, options); }

private:
    DialogChoice show(Kind kind, const DialogOptions& options) const {
        std::optional<std::filesystem::path> program = find_program(search_path_, "zenity");
        std::vector<std::string> args;
        if (program) {
            args = zenity_args(kind, options);
        } else if ((program = find_program(search_path_, "kdialog"))) {
            args = kdialog_args(kind, options);
        } else {
            return std::unexpected(std::string(NO_DIALOG_PROGRAM));
        }
        auto ended = run_child(*program, args);
        if (!ended) return std::unexpected(std::move(ended.error()));
        std::string& out = ended->output;
        // Exit 1 is the user's cancel. A status lost to an ignored SIGCHLD is judged by the output.
        if (ended->exit_code == 1) return std::nullopt;
        if (ended->killed) {
            return std::unexpected(fmt::format("la fenêtre de choix de fichier a été interrompue ({})",
                                               program->filename().string()));
        }
        if (ended->exit_code && *ended->exit_code != 0) {
            return std::unexpected(fmt::format("la fenêtre de choix de fichier a échoué ({}, code {})",
                                               program->filename().string(), *ended->exit_code));
        }
        if (!out.empty() && out.back() == '\n') out.pop_back();
        if (out.empty()) return std::nullopt;
        return std::filesystem::path(std::move(out));
    }

    std::string search_path_;
};

}  // namespace

std::unique_ptr<Dialogs> desktop_dialogs(std::string search_path) {
    return std::make_unique<DesktopDialogs>(std::move(search_path));
}

std::unique_ptr<Dialogs> desktop_dialogs() {
    const char* path = std::getenv("PATH");
    return desktop_dialogs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace platform::desktop
