// A fixture for the sound tests on the virtual devices of scripts/test (ALSA devices of type
// "jack" on a JACK server with a dummy backend): opens the JACK probe, skips the test when no such
// server is running (e.g. ctest by hand), fails it when scripts/test asked for the devices.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "support/jack_probe.h"

namespace support {

class VirtualDevicesFixture : public testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("ALSA_CONFIG_PATH");
        if (!path || std::string(path).find("quenzo-test.conf") == std::string::npos) {
            if (jack_required()) FAIL() << "ALSA_CONFIG_PATH does not load tests/support/alsa/quenzo-test.conf";
            GTEST_SKIP() << "virtual sound devices not configured (run scripts/test)";
        }
        auto probe = JackProbe::open(record_capacity_secs());
        if (!probe) {
            if (jack_required()) FAIL() << probe.error();
            GTEST_SKIP() << probe.error() << " (run scripts/test)";
        }
        probe_ = std::move(*probe);
    }

    // The longest recording the test makes at once, seconds.
    virtual double record_capacity_secs() const { return 4; }

    // Records `seconds` of the playback ports after letting the streams settle.
    JackProbe::Recording record(double seconds = 0.25) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto got = probe_->record(static_cast<std::size_t>(seconds * probe_->rate()));
        EXPECT_TRUE(got) << "the JACK probe recorded nothing in time";
        return got.value_or(JackProbe::Recording{});
    }

    std::unique_ptr<JackProbe> probe_;
};

}  // namespace support
