// A device layer over another one whose devices refuse to build one chosen output stream, to
// show what a failed reconfiguration leaves behind, on fake or on real devices.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_device.h"

namespace support {

class RefusingHost final : public platform::AudioHost {
public:
    // Output stream builds, counted across all devices from 1; build number `refused` fails.
    // The default output is `default_output`'s device when given, else the inner one's.
    RefusingHost(platform::AudioHost& inner, std::size_t refused,
                 std::optional<platform::DeviceId> default_output = std::nullopt)
        : inner_(inner), default_output_(std::move(default_output)), count_(std::make_shared<Count>()) {
        count_->refused = refused;
    }

    std::size_t output_builds() const { return count_->builds; }

    std::expected<std::vector<platform::DeviceHandle>, std::string> devices() override {
        auto list = inner_.devices();
        if (list)
            for (auto& d : *list) d = wrap(d);
        return list;
    }
    platform::DeviceHandle default_output() override {
        return wrap(default_output_ ? inner_.find(*default_output_) : inner_.default_output());
    }
    platform::DeviceHandle default_input() override { return wrap(inner_.default_input()); }
    platform::DeviceHandle find(const platform::DeviceId& id) override { return wrap(inner_.find(id)); }

private:
    struct Count {
        std::size_t builds = 0;
        std::size_t refused = 0;
    };

    class Device final : public platform::AudioDevice {
    public:
        Device(platform::DeviceHandle inner, std::shared_ptr<Count> count)
            : inner_(std::move(inner)), count_(std::move(count)) {}
        platform::DeviceId id() const override { return inner_->id(); }
        std::expected<std::string, std::string> name() const override { return inner_->name(); }
        bool supports(platform::Direction d) const override { return inner_->supports(d); }
        std::expected<std::uint32_t, std::string> default_output_rate() const override {
            return inner_->default_output_rate();
        }
        std::expected<std::vector<platform::ConfigRange>, std::string> configs(platform::Direction d) const override {
            return inner_->configs(d);
        }
        std::expected<platform::StreamHandle, std::string> build_output(const platform::StreamConfig& config,
                                                                        platform::OutputCallback data,
                                                                        platform::ErrorCallback error) const override {
            if (++count_->builds == count_->refused) return std::unexpected("flux refusé");
            return inner_->build_output(config, std::move(data), std::move(error));
        }
        std::expected<platform::StreamHandle, std::string> build_input(const platform::StreamConfig& config,
                                                                       platform::InputCallback data,
                                                                       platform::ErrorCallback error) const override {
            return inner_->build_input(config, std::move(data), std::move(error));
        }

    private:
        platform::DeviceHandle inner_;
        std::shared_ptr<Count> count_;
    };

    platform::DeviceHandle wrap(platform::DeviceHandle d) const {
        if (!d) return d;
        return std::make_shared<Device>(std::move(d), count_);
    }

    platform::AudioHost& inner_;
    std::optional<platform::DeviceId> default_output_;
    std::shared_ptr<Count> count_;
};

}  // namespace support
