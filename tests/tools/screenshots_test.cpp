// The screenshot tool (scripts/screenshots) pictures every state of its table at the state's window
// size, and no picture is blank. Needs a display and the virtual sound devices:
//   scripts/virtual-sound scripts/virtual-display --screen 1920x1200x24 build/quenzo_tests --gtest_filter='Screenshots.*'

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/image/image.h"
#include "support/temp_dir.h"

namespace {

// One line of the tool's `--list` output: a state's name and its window width and height.
struct Listed {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Unset and empty both count as absent.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The tool's output for `arguments`, and its exit status.
std::pair<std::string, int> run_tool(const std::string& arguments) {
    // Arguments go to the shell as they are, so any quoting is left to the caller.
    const std::string command = std::string(QUENZO_SCREENSHOTS_TOOL) + " " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    // −1 stands for a pipe that could not be opened, apart from any status the tool returns.
    if (pipe == nullptr) return {"", -1};
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose gives the shell's wait status, so 0 means the tool ran and exited with 0.
    return {out, ::pclose(pipe)};
}

TEST(Screenshots, EveryStateIsPicturedAtItsWindowSize) {
    if (!env_set("DISPLAY") || !env_set("JACK_DEFAULT_SERVER")) {
        GTEST_SKIP() << "needs a display and the virtual sound devices (scripts/virtual-sound scripts/virtual-display …)";
    }
    const auto [listing, listed_status] = run_tool("--list");
    ASSERT_EQ(listed_status, 0);
    std::vector<Listed> states;
    std::istringstream lines(listing);
    // Whitespace-separated triples are read until one fails to parse, which ends the list.
    for (Listed s; lines >> s.name >> s.width >> s.height;) states.push_back(s);
    std::set<std::string> names;
    for (const Listed& s : states) names.insert(s.name);
    for (const char* required : {"empty", "library", "decks-playing", "drop-on-playing", "narrow", "browser", "scan", "queue", "recording", "format-popup"}) {
        EXPECT_TRUE(names.contains(required)) << required;
    }

    test_support::TempDir out;
    // The output directory is quoted for the shell, and standard error is merged in so a failure
    // shows the whole log.
    const auto [log, status] = run_tool("'" + out.path().string() + "' 2>&1");
    ASSERT_EQ(status, 0) << log;
    for (const Listed& s : states) {
        SCOPED_TRACE(s.name);
        std::ifstream file(out / (s.name + ".png"), std::ios::binary);
        ASSERT_TRUE(file) << "no picture";
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const auto image = platform::decode_image(bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, s.width);
        EXPECT_EQ(image->height, s.height);
        std::unordered_set<std::uint32_t> colours;
        // Colours are counted by red, green and blue only, alpha ignored; `i + 3 < size` leaves
        // out a trailing partial pixel.
        for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
            colours.insert(image->rgba[i] | image->rgba[i + 1] << 8 | image->rgba[i + 2] << 16);
        }
        // Fewer than 50 distinct colours is taken as a blank window.
        EXPECT_GE(colours.size(), 50u) << "a picture of the interface, not a blank window";
    }
}

}  // namespace
