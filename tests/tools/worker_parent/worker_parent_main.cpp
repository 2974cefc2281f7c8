// A program that ends while its picture worker decodes, as Quenzo may be quit or killed in the middle
// of a cover: `quenzo_worker_parent PICTURE` decodes the picture file in the program's picture
// workers on a thread of its own, writes its worker's process id on its standard output once that
// worker has spent a fifth of a second on the picture, then waits for its standard input to end and
// leaves main, the decode still under way. The picture workers' tests run it, and kill it or close
// its input.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/image/picture_workers.h"

namespace {

// The process id of one child of this process, found in /proc; 0 when none.
pid_t child() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid …": the name may hold anything, up to its last parenthesis.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        if (std::atoi(stat.c_str() + close + 4) == ::getpid()) return std::atoi(stat.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (picture.empty()) return 2;

    auto& workers = platform::PictureWorkers::shared();
    static const std::atomic<bool> never{false};
    std::thread([picture = std::move(picture)] {
        const std::span<const std::uint8_t> one[] = {picture};
        (void)platform::PictureWorkers::shared().decode(one, 96, std::chrono::seconds(60), never);
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (workers.usage().cpu < 200ms) {
        if (std::chrono::steady_clock::now() > deadline) return 3;
        std::this_thread::sleep_for(5ms);
    }
    std::printf("%d\n", static_cast<int>(child()));
    std::fflush(stdout);

    char ignored[64];
    while (::read(0, ignored, sizeof ignored) > 0) {
    }
    return 0;
}
