/*
 * Tests plan_devices, which resolves an AudioConfig against an audio host into a plan. The plan
 * holds a master output device and its stream config at the device's default rate. It may add a
 * headphone cue, either on another channel pair of the master or on a second device fed through a
 * ring, and an input fed through a ring. Problems with the master make the whole plan fail with an
 * error message, while cue and input problems only add warnings in that order. status_line joins
 * the device name, pair, cue and input text, rate and warnings into one French status string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/device_plan.h"
#include "engine/device_rules.h"
#include "support/fake_audio_host.h"

namespace {

using fake::range;
using platform::SampleFormat;

// Five fake devices cover the cases. stereo offers 2 channels at 8000–96000 Hz both ways. quad
// adds a 4-channel I32 output limited to 44100–48000. phones covers 44100–48000, while phones48
// runs only at 48000 and so can't follow a 44100 master. mic has no outputs and a 4-channel I16
// input. Both defaults name stereo.
class DevicePlanTest : public testing::Test {
protected:
    DevicePlanTest() {
        stereo = host.add(std::make_shared<fake::FakeDevice>("Carte", std::vector{range(2, 8000, 96000)},
                                                             std::vector{range(2, 8000, 96000)}));
        quad = host.add(std::make_shared<fake::FakeDevice>(
            "Carte 4", std::vector{range(2, 8000, 96000), range(4, 44100, 48000, SampleFormat::I32)}));
        phones = host.add(std::make_shared<fake::FakeDevice>("Casque USB", std::vector{range(2, 44100, 48000)}));
        phones48 = host.add(std::make_shared<fake::FakeDevice>("Casque 48k", std::vector{range(2, 48000, 48000)}));
        mic = host.add(std::make_shared<fake::FakeDevice>("Micro", std::vector<platform::ConfigRange>{},
                                                          std::vector{range(4, 8000, 96000, SampleFormat::I16)}));
        host.default_output_name = "Carte";
        host.default_input_name = "Carte";
    }

    // Config fields take a device's id text, which is what this helper returns.
    static std::string id(const std::shared_ptr<fake::FakeDevice>& d) { return d->id().text(); }

    fake::FakeHost host;
    std::shared_ptr<fake::FakeDevice> stereo, quad, phones, phones48, mic;
};

// An empty config picks the default output at the fake's 44100 Hz, F32 stereo, on pair 0 with no
// cue and no input. The status line shows pair 0 as channels 1-2.
TEST_F(DevicePlanTest, DefaultConfigurationUsesTheDefaultOutput) {
    auto plan = engine::plan_devices(host, engine::AudioConfig{});
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->master->id(), stereo->id());
    EXPECT_EQ(plan->rate, 44100u);
    EXPECT_EQ(plan->output, (platform::StreamConfig{2, 44100, SampleFormat::F32}));
    EXPECT_EQ(plan->out_channel(), 0u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(plan->cue));
    EXPECT_FALSE(plan->input);
    EXPECT_TRUE(plan->warnings.empty());
    EXPECT_EQ(engine::status_line("Carte", plan->pair, plan->cue_text, plan->input_text, plan->rate, plan->warnings),
              "Carte 1-2 · 44100 Hz");
}

// A missing default output, an unknown id and an unparsable id all fail. Errors from reading the
// rate or the configurations are passed through word for word. A rate of 44100 outside every
// offered range (48000–96000) gives the last message.
TEST_F(DevicePlanTest, MasterDeviceErrors) {
    host.default_output_name.reset();
    EXPECT_EQ(engine::plan_devices(host, {}).error(), "aucune sortie son");
    engine::AudioConfig gone;
    gone.output = "Fake:Débranchée";
    EXPECT_EQ(engine::plan_devices(host, gone).error(), "sortie son introuvable (débranchée ?)");
    gone.output = "pas un identifiant";
    EXPECT_EQ(engine::plan_devices(host, gone).error(), "sortie son introuvable (débranchée ?)");

    engine::AudioConfig config;
    config.output = id(quad);
    quad->rate = std::unexpected(std::string("device unavailable"));
    EXPECT_EQ(engine::plan_devices(host, config).error(), "device unavailable");
    quad->rate = 44100;
    quad->outputs = std::unexpected(std::string("cannot read configurations"));
    EXPECT_EQ(engine::plan_devices(host, config).error(), "cannot read configurations");
    quad->outputs = std::vector{range(2, 48000, 96000)};
    EXPECT_EQ(engine::plan_devices(host, config).error(), "configuration de sortie introuvable");
}

// Pair 1 needs channels 2–3, which only quad's 4-channel I32 config has, so that config is chosen
// at the device's 48000 Hz. out_channel is 2 × pair. stereo has no pair 3, so pair 0 is used
// instead.
TEST_F(DevicePlanTest, MasterRateIsTheDeviceDefaultAndAMissingPairFallsBackToTheFirst) {
    engine::AudioConfig config;
    config.output = id(quad);
    quad->rate = 48000;
    config.output_pair = 1;
    auto plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->output, (platform::StreamConfig{4, 48000, SampleFormat::I32}));
    EXPECT_EQ(plan->pair, 1u);
    EXPECT_EQ(plan->out_channel(), 2u);

    config.output = id(stereo);
    config.output_pair = 3;
    plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->pair, 0u);
}

// An empty cue string means the master device itself. On quad, cue pair 1 sits on channels 2–3 and
// reads as "casque 3-4". stereo has one pair only, so the cue would share the master's channels:
// it is dropped with a warning and leaves no cue text.
TEST_F(DevicePlanTest, HeadphonesOnTheMasterDevice) {
    engine::AudioConfig config;
    config.output = id(quad);
    config.cue = "";
    config.cue_pair = 1;
    auto plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(std::holds_alternative<engine::SameDeviceCue>(plan->cue));
    EXPECT_EQ(std::get<engine::SameDeviceCue>(plan->cue).first, 2u);
    EXPECT_EQ(engine::status_line("Carte 4", plan->pair, plan->cue_text, plan->input_text, plan->rate, plan->warnings),
              "Carte 4 1-2 · casque 3-4 · 44100 Hz");

    config.output = id(stereo);  // one pair only: always refused
    plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(plan->cue));
    EXPECT_EQ(plan->warnings, std::vector<std::string>{"casque : choisis une autre paire de canaux que le master"});
    EXPECT_EQ(plan->cue_text, "");
}

// A second device gets its own output stream, built at the master's rate but not started. Samples
// pushed into the plan's ring come out of that stream's callback, as the pushed pair shows.
TEST_F(DevicePlanTest, HeadphonesOnASecondDeviceGetTheRing) {
    engine::AudioConfig config;
    config.cue = id(phones);
    config.cue_pair = 1;  // not on a stereo device: first pair
    auto plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(std::holds_alternative<engine::OtherDeviceCue>(plan->cue));
    EXPECT_EQ(plan->cue_text, " · casque : Casque USB 1-2");
    EXPECT_TRUE(plan->warnings.empty());
    auto& cue = std::get<engine::OtherDeviceCue>(plan->cue);
    auto* stream = phones->last_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->log->config.rate, 44100u);  // the master's rate
    EXPECT_FALSE(stream->log->started);
    cue.ring.push(0.25f);
    cue.ring.push(-0.25f);
    EXPECT_EQ(stream->output_as<float>(2), (std::vector<float>{0.25f, -0.25f}));
}

// An unknown cue id and a device that can't run at the master's 44100 Hz are both warnings, not
// errors. In the second case no stream is even built on phones48.
TEST_F(DevicePlanTest, HeadphoneFailuresAreWarnings) {
    engine::AudioConfig config;
    config.cue = "Fake:Parti";
    auto plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->warnings, std::vector<std::string>{"sortie casque introuvable"});

    config.cue = id(phones48);
    plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(plan->cue));
    EXPECT_EQ(plan->warnings, std::vector<std::string>{"casque : cette sortie ne fonctionne pas à 44100 Hz"});
    EXPECT_EQ(phones48->last_stream(), nullptr);
}

TEST_F(DevicePlanTest, InputFromTheDefaultOrANamedDevice) {
    engine::AudioConfig config;
    config.input = "";
    auto plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->input);
    EXPECT_EQ(plan->input_text, " · entrée : Carte 1");
    EXPECT_EQ(stereo->last_stream()->log->direction, platform::Direction::Input);

    config.input = id(mic);
    config.input_channel = 2;
    config.input_stereo = true;
    plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(plan->input);
    EXPECT_EQ(plan->input_text, " · entrée : Micro 3-4");
    mic->last_stream()->input_block(std::vector<std::int16_t>{0, 0, 16384, -16384});
    EXPECT_EQ(plan->input->ring.pop(), 0.5f);
    EXPECT_EQ(plan->input->ring.pop(), -0.5f);
}

// Cue warnings come before input warnings, after " — " and separated by " ; ". A missing default
// input gives "entrée introuvable". A stream build failure is prefixed with "entrée : " and leaves
// the plan without input.
TEST_F(DevicePlanTest, HeadphoneAndInputFailuresKeepTheirOrder) {
    engine::AudioConfig config;
    config.cue = id(phones48);
    config.input = "Fake:Débranchée";
    auto plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_EQ(engine::status_line("Carte", plan->pair, plan->cue_text, plan->input_text, plan->rate, plan->warnings),
              "Carte 1-2 · 44100 Hz — casque : cette sortie ne fonctionne pas à 44100 Hz ; entrée introuvable");

    host.default_input_name.reset();
    config.cue.reset();
    config.input = "";
    plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->warnings, std::vector<std::string>{"entrée introuvable"});

    config.input = id(mic);
    mic->build_error = "Device busy";
    plan = engine::plan_devices(host, config);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->warnings, std::vector<std::string>{"entrée : Device busy"});
    EXPECT_FALSE(plan->input);
}

}  // namespace
