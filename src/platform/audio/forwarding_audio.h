// A device layer over another one that passes every call through: the base of layers that
// change one thing about the devices they hand out (the soak times their callbacks, tests
// make one stream fail to build).
//
// Thread contract: as the layer underneath (not on the audio thread).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_device.h"

namespace platform {

class ForwardingDevice : public AudioDevice {
public:
    explicit ForwardingDevice(DeviceHandle inner) : inner_(std::move(inner)) {}

    DeviceId id() const override { return inner_->id(); }
    std::expected<std::string, std::string> name() const override { return inner_->name(); }
    bool supports(Direction d) const override { return inner_->supports(d); }
    std::expected<std::uint32_t, std::string> default_output_rate() const override {
        return inner_->default_output_rate();
    }
    std::expected<std::vector<ConfigRange>, std::string> configs(Direction d) const override {
        return inner_->configs(d);
    }
    std::expected<StreamHandle, std::string> build_output(const StreamConfig& config, OutputCallback data,
                                                          ErrorCallback error) const override {
        return inner_->build_output(config, std::move(data), std::move(error));
    }
    std::expected<StreamHandle, std::string> build_input(const StreamConfig& config, InputCallback data,
                                                         ErrorCallback error) const override {
        return inner_->build_input(config, std::move(data), std::move(error));
    }

protected:
    DeviceHandle inner_;
};

class ForwardingHost : public AudioHost {
public:
    // `inner` must outlive this host.
    explicit ForwardingHost(AudioHost& inner) : inner_(inner) {}

    std::expected<std::vector<DeviceHandle>, std::string> devices() override {
        auto list = inner_.devices();
        if (list)
            for (auto& d : *list) d = d ? wrap(std::move(d)) : d;
        return list;
    }
    DeviceHandle default_output() override { return wrap_found(inner_.default_output()); }
    DeviceHandle default_input() override { return wrap_found(inner_.default_input()); }
    DeviceHandle find(const DeviceId& id) override { return wrap_found(inner_.find(id)); }

protected:
    // The device this layer hands out for one of the layer underneath (never null).
    virtual DeviceHandle wrap(DeviceHandle device) const = 0;
    DeviceHandle wrap_found(DeviceHandle device) const { return device ? wrap(std::move(device)) : device; }

    AudioHost& inner_;
};

}  // namespace platform
