#pragma once
// A test's own HOME: HOME and XDG_CONFIG_HOME point into a fresh temporary folder and
// QUENZO_CAPTURE is unset for the test's lifetime; all three are restored afterwards. OwnHome does
// it for a member of any fixture, TempHome is a fixture of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace testing_support {

// For its lifetime: HOME and XDG_CONFIG_HOME in a fresh temporary folder, QUENZO_CAPTURE unset.
class OwnHome {
public:
    OwnHome() {
        ::setenv("HOME", folder_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_.path() / ".config").c_str(), 1);
        ::unsetenv("QUENZO_CAPTURE");
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    SavedEnv saved_home_{"HOME"};
    SavedEnv saved_xdg_{"XDG_CONFIG_HOME"};
    SavedEnv saved_capture_{"QUENZO_CAPTURE"};
    test_support::TempDir folder_;
};

class TempHome : public ::testing::Test {
protected:
    void SetUp() override { home = own_.path(); }
    std::filesystem::path settings_dir() const { return home / ".config" / "Quenzo"; }
    std::filesystem::path settings_file() const { return settings_dir() / "reglages.txt"; }

    static void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }
    static std::optional<std::string> read_bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path home;

private:
    OwnHome own_;
};

}  // namespace testing_support
