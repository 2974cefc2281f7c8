#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "config/temp_home.h"
#include "platform/desktop/file_manager.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stand-ins for xdg-open and dbus-send, found first on PATH: each writes its arguments, NUL
// after each, to "<name>.log" once done, after an optional pause, and exits with a given status.
// They call other programs by their full path, as PATH may hold only the fakes.
class FileManager : public ::testing::Test {
protected:
    void fake(const std::string& name, int status, int pause_s = 0) {
        const fs::path script = bin() / name;
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "/bin/sleep " << pause_s << "\n"
            << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << log(name).string() << ".tmp'\n"
            << "/bin/mv '" << log(name).string() << ".tmp' '" << log(name).string() << "'\n"
            << "exit " << status << "\n";
        out.close();
        ::chmod(script.c_str(), 0755);
    }
    // Only the fakes on PATH: a program without a fake is missing.
    void only_fakes_on_path() { ::setenv("PATH", bin().c_str(), 1); }
    void fakes_first_on_path() { ::setenv("PATH", (bin().string() + ":" + saved_path_).c_str(), 1); }

    fs::path bin() const { return dir_.path(); }
    fs::path log(const std::string& name) const { return dir_.path() / (name + ".log"); }

    // The arguments the fake `name` was given, once it has run (waits up to 10 s).
    std::optional<std::vector<std::string>> args_of(const std::string& name) const {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            std::ifstream in(log(name), std::ios::binary);
            if (in) {
                std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                std::vector<std::string> args;
                for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
                    args.push_back(all.substr(start, end - start));
                return args;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    fs::path temp() const { return dir_.path(); }

private:
    test_support::TempDir dir_;
    std::string saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    testing_support::SavedEnv restore_path_{"PATH"};
};

// Children of this process, running or ended and not yet reaped (`zombie`).
struct Child {
    pid_t pid;
    bool zombie;
};
std::vector<Child> children() {
    std::vector<Child> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        pid_t pid = 0;
        while (list >> pid) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            found.push_back({pid, close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z'});
        }
    }
    return found;
}

// Waits for every child the test started, and every child those children's ends start, to end and
// be reaped. A clean look proves nothing while a child still runs (it may end unreaped a moment
// later), so the wait lasts until no child is left, and the verdict is that same look.
void expect_no_zombie_soon() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::vector<Child> left = children();
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        left = children();
    }
    for (const Child& c : left)
        ADD_FAILURE() << "child " << c.pid << (c.zombie ? " ended and was never reaped" : " still runs after 10 s");
}

TEST_F(FileManager, OpenFolderPassesThePathAsOneArgumentWithoutWaitingOrLeavingAZombie) {
    fake("xdg-open", 0, 2);
    fakes_first_on_path();
    // Everything a shell would act on: spaces, quotes, a substitution, a separator, a line feed.
    const fs::path folder = temp() / "Mes sons 'live' $(touch pwned); ls\nfin";
    const auto start = std::chrono::steady_clock::now();
    platform::desktop::open_folder(folder);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the caller waited for xdg-open";

    const auto args = args_of("xdg-open");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, std::vector<std::string>{folder.string()});
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    expect_no_zombie_soon();
}

TEST_F(FileManager, OpenFolderWithoutXdgOpenDoesNothing) {
    only_fakes_on_path();
    platform::desktop::open_folder(temp());  // no program to start: silently nothing
    expect_no_zombie_soon();
}

TEST_F(FileManager, RevealAsksTheFileManagerOverDBusForTheFileUri) {
    fake("dbus-send", 0);
    fake("xdg-open", 0);
    fakes_first_on_path();
    const fs::path file = temp() / "Set du 12, été #2.wav";
    platform::desktop::reveal_file(file);

    const auto args = args_of("dbus-send");
    ASSERT_TRUE(args);
    ASSERT_FALSE(args->empty());
    EXPECT_EQ(args->at(args->size() - 2), "array:string:" + platform::desktop::file_uri(file));
    EXPECT_EQ(args->back(), "string:");
    EXPECT_NE(std::find(args->begin(), args->end(), "org.freedesktop.FileManager1.ShowItems"), args->end());
    EXPECT_NE(std::find(args->begin(), args->end(), "--session"), args->end());
    expect_no_zombie_soon();
    EXPECT_FALSE(fs::exists(log("xdg-open"))) << "the file manager answered: no folder opened besides";
}

TEST_F(FileManager, RevealFallsBackToOpeningTheFolder) {
    struct Case {
        const char* name;
        bool dbus_send_installed;
    };
    for (const Case c : {Case{"the call fails", true}, Case{"no dbus-send", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(log("xdg-open"));
        fs::remove(bin() / "dbus-send");
        if (c.dbus_send_installed) fake("dbus-send", 1);
        fake("xdg-open", 0);
        only_fakes_on_path();
        const fs::path file = temp() / "enregistrements" / "set.mp3";
        platform::desktop::reveal_file(file);
        const auto args = args_of("xdg-open");
        ASSERT_TRUE(args);
        EXPECT_EQ(*args, std::vector<std::string>{(temp() / "enregistrements").string()});
        expect_no_zombie_soon();
    }
}

TEST(FileUri, PercentEncodesAllButUnreservedCharactersAndSlashes) {
    EXPECT_EQ(platform::desktop::file_uri("/home/dj/Set du 12, été #2.wav"),
              "file:///home/dj/Set%20du%2012%2C%20%C3%A9t%C3%A9%20%232.wav");
    EXPECT_EQ(platform::desktop::file_uri("/a/b-c_d.e~f/A9"), "file:///a/b-c_d.e~f/A9");
    EXPECT_EQ(platform::desktop::file_uri("/x/caf\xe9'%"), "file:///x/caf%E9%27%25") << "raw bytes of a Latin-1 name";
    const std::string relative = platform::desktop::file_uri("piste.mp3");
    EXPECT_TRUE(relative.starts_with("file:///")) << relative;
    EXPECT_TRUE(relative.ends_with("/piste.mp3")) << relative;
}

}  // namespace
