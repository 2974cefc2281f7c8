// A device layer over another one whose devices refuse to build one chosen output stream, to
// show what a failed reconfiguration leaves behind, on fake or on real devices.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/audio/forwarding_audio.h"

namespace support {

class RefusingHost final : public platform::ForwardingHost {
public:
    // Output stream builds, counted across all devices from 1; build number `refused` fails.
    // The default output is `default_output`'s device when given, else the inner one's.
    RefusingHost(platform::AudioHost& inner, std::size_t refused,
                 std::optional<platform::DeviceId> default_output = std::nullopt)
        : ForwardingHost(inner), default_output_(std::move(default_output)), count_(std::make_shared<Count>()) {
        count_->refused = refused;
    }

    std::size_t output_builds() const { return count_->builds; }

    platform::DeviceHandle default_output() override {
        return default_output_ ? find(*default_output_) : ForwardingHost::default_output();
    }

private:
    struct Count {
        std::size_t builds = 0;
        std::size_t refused = 0;
    };

    class Device final : public platform::ForwardingDevice {
    public:
        Device(platform::DeviceHandle inner, std::shared_ptr<Count> count)
            : ForwardingDevice(std::move(inner)), count_(std::move(count)) {}
        std::expected<platform::StreamHandle, std::string> build_output(const platform::StreamConfig& config,
                                                                        platform::OutputCallback data,
                                                                        platform::ErrorCallback error) const override {
            if (++count_->builds == count_->refused) return std::unexpected("flux refusé");
            return inner_->build_output(config, std::move(data), std::move(error));
        }

    private:
        std::shared_ptr<Count> count_;
    };

    platform::DeviceHandle wrap(platform::DeviceHandle device) const override {
        return std::make_shared<Device>(std::move(device), count_);
    }

    std::optional<platform::DeviceId> default_output_;
    std::shared_ptr<Count> count_;
};

}  // namespace support
