// Quenzo on a JACK server that stops under it, recording or not: the program closes, the devices
// are listed again and the program ends, each promptly and without an abort. Each case runs
// in a fresh run of this test program (PortAudio's state is the process's) on a JACK server of the
// test's own, which the test stops once the engine plays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <jack/jack.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "engine/devices.h"
#include "engine/engine.h"
#include "support/jack_probe.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* JACK_API = "JACK Audio Connection Kit:";

// What a case's run reports on standard error before it fails.
[[noreturn]] void child_fails(const std::string& why) {
    std::fprintf(stderr, "JackServerGone: %s\n", why.c_str());
    std::_Exit(2);
}

// Waits until `path` exists; false after `limit`.
bool wait_for_file(const std::filesystem::path& path, Clock::duration limit) {
    for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(10ms))
        if (std::filesystem::exists(path)) return true;
    return false;
}

// The case's run: Quenzo's engine plays on `device`, recording when `record`, says so in the file
// READY, and waits for the file GONE (the server has stopped). Then the program closes as its
// window's close does (the recording finished first), lists the devices again and ends normally.
[[noreturn]] void run_case(const std::string& device, bool record, const std::filesystem::path& folder) {
    ::setenv("HOME", folder.c_str(), 1);  // the recordings' folder
    ::setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
    engine::AudioConfig config;
    config.output = device;
    auto started = engine::Engine::start(config);
    if (!started) child_fails("le moteur ne démarre pas : " + started.error());
    if (started->config.output != config.output) child_fails("le moteur joue ailleurs : " + started->status);
    std::optional<app_test::Frames> frames(std::in_place);
    std::optional<app::App> app(std::in_place);
    app_test::take_engine(*app, std::move(*started));
    if (record) {
        app->rec_toggle();
        if (!app->recording) child_fails("l'enregistrement ne démarre pas");
    }
    const auto recorded = record ? std::optional(app->recording->path) : std::nullopt;
    if (record) {
        // The server goes only once the render has fed the recording for a while: a file that it
        // stopped before any block would be empty whatever the close did.
        const auto fed_after = (Clock::now() + 300ms).time_since_epoch().count();
        for (const auto end = Clock::now() + 30s; (*app->engine->decks)[0].rendered_at() < fed_after;
             std::this_thread::sleep_for(10ms)) {
            if (Clock::now() > end) child_fails("le rendu ne nourrit pas l'enregistrement");
            frames->frame(*app);
        }
    }
    if (!std::ofstream(folder / "READY")) child_fails("READY");
    if (!wait_for_file(folder / "GONE", 60s)) child_fails("le serveur n'a pas été arrêté");
    for (const auto end = Clock::now() + 30s; !app->may_close(); std::this_thread::sleep_for(10ms)) {
        if (Clock::now() > end) child_fails("la fermeture attend encore");
        frames->frame(*app);
    }
    app.reset();
    frames.reset();
    if (recorded && std::filesystem::file_size(*recorded) <= 44) child_fails("enregistrement vide");
    // The JACK host API's devices went with their server.
    auto [outputs, inputs] = engine::list_devices();
    for (const auto& d : outputs)
        if (d.id.starts_with(JACK_API)) child_fails("sortie du serveur arrêté encore listée : " + d.id);
    std::exit(0);  // the static PortAudio host ends with the program
}

// A JACK server of the test's own on the dummy backend, stopped (SIGTERM) by `stop` or at the end.
class OwnJackServer {
public:
    explicit OwnJackServer(std::string name) : name_(std::move(name)) {}
    ~OwnJackServer() { stop(); }

    // Starts it and waits until a client reaches it; why not when it does not.
    std::optional<std::string> start() {
        std::vector<std::string> args = {"jackd", "--no-realtime", "--name", name_, "-d", "dummy",
                                         "-r", "44100", "-p", "256", "-P", "4", "-C", "2"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "jackd", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) {
            pid_ = -1;
            return "jackd ne se lance pas";
        }
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        for (const auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "jackd s'est arrêté au démarrage";
            }
            jack_status_t status{};
            jack_client_t* client = jack_client_open(
                "quenzo-test", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                name_.c_str());
            if (client) {
                jack_client_close(client);
                return std::nullopt;
            }
        }
        return "jackd ne répond pas";
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (const auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(20ms))
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
};

TEST(JackServerGone, TheProgramClosesListsTheDevicesAndEndsPromptly) {
    if (const char* device = std::getenv("QUENZO_TEST_GONE_DEVICE"))
        run_case(device, std::getenv("QUENZO_TEST_GONE_RECORD") != nullptr, std::getenv("QUENZO_TEST_GONE_FOLDER"));

    struct Case {
        const char* name;
        const char* device;
        bool record;
    };
    const Case cases[] = {
        // The ALSA layer waits for blocks that a JACK plugin device no longer gets.
        {"an ALSA device of type jack", "ALSA:quenzo_out2", false},
        {"an ALSA device of type jack, recording", "ALSA:quenzo_out2", true},
        // PortAudio's JACK host API: its stream waits for its server's process thread.
        {"a JACK device, recording", "JACK Audio Connection Kit:system", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir folder;
        OwnJackServer server(fmt::format("quenzo-gone-{}", ::getpid()));
        if (auto failed = server.start()) {
            if (support::jack_required()) FAIL() << *failed;
            GTEST_SKIP() << *failed << " (apt-get install jackd2)";
        }

        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (!entry.starts_with("JACK_DEFAULT_SERVER=") && !entry.starts_with("ALSA_CONFIG_PATH="))
                env_text.emplace_back(entry);
        }
        env_text.push_back("JACK_DEFAULT_SERVER=" + server.name());
        env_text.push_back(std::string("ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:") + QUENZO_SOURCE_DIR +
                           "/tests/support/alsa/quenzo-test.conf");
        env_text.push_back(std::string("QUENZO_TEST_GONE_DEVICE=") + c.device);
        env_text.push_back("QUENZO_TEST_GONE_FOLDER=" + folder.path().string());
        if (c.record) env_text.push_back("QUENZO_TEST_GONE_RECORD=1");
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=JackServerGone.TheProgramClosesListsTheDevicesAndEndsPromptly";
        char* argv[] = {program.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&quiet);

        int status = 0;
        const bool ready = wait_for_file(folder / "READY", 60s);
        if (!ready) ::kill(pid, SIGKILL);
        if (ready) {
            server.stop();
            std::ofstream(folder / "GONE").put('\n');
        }
        const auto gone_at = Clock::now();
        bool ended = false;
        // Ended within a second and a bit (the recording's writer waits a second for the engine to let
        // go of it); a busy machine may take a few more.
        while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) && Clock::now() - gone_at < 30s)
            std::this_thread::sleep_for(10ms);
        const double seconds = std::chrono::duration<double>(Clock::now() - gone_at).count();
        std::printf("%s : fin %.2f s après l'arrêt du serveur\n", c.name, seconds);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ready) << "the engine never played on the test's JACK server";
        EXPECT_TRUE(ended) << "still running " << seconds << " s after the server stopped";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? fmt::format("killed by signal {}", WTERMSIG(status))
                                    : fmt::format("exit code {}", WEXITSTATUS(status)));
        EXPECT_LT(seconds, 5.0) << "the end took that long after the server stopped";
    }
}

}  // namespace
