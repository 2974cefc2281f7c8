/*
 * Checks device discovery in engine/devices against the fake audio host. It covers choosing a
 * stream configuration from a device's ranges at a given rate, listing a host's output and input
 * devices, finding a device again from its id text, and reading a display name. pick keeps only
 * ranges that contain the rate and have channels. It then prefers the most channels, then F32, and
 * among ties the range listed last. The fake host's id text is "Fake:" followed by the device
 * name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/devices.h"
#include "support/fake_audio_host.h"

namespace {

using fake::range;
using platform::ConfigRange;
using platform::SampleFormat;
using platform::StreamConfig;

// One pick scenario: the ranges offered, the rate asked for, and the expected configuration or
// none.
struct PickCase {
    const char* what;
    std::vector<ConfigRange> ranges;
    std::uint32_t rate;
    std::optional<StreamConfig> expected;
};

TEST(Pick, ChannelsThenFloatThenLastWins) {
    const SampleFormat I16 = SampleFormat::I16, I32 = SampleFormat::I32, F32 = SampleFormat::F32;
    const PickCase cases[] = {
        {"no range", {}, 44100, std::nullopt},
        {"rate below every range", {range(2, 48000, 96000)}, 44100, std::nullopt},
        {"rate above every range", {range(2, 8000, 32000)}, 44100, std::nullopt},
        {"bounds are inclusive", {range(2, 44100, 44100, I16)}, 44100, StreamConfig{2, 44100, I16}},
        {"most channels first", {range(2, 8000, 96000), range(4, 8000, 96000, I16), range(1, 8000, 96000)},
         48000, StreamConfig{4, 48000, I16}},
        {"ranges without the rate are ignored", {range(8, 96000, 192000), range(2, 44100, 48000, I32)}, 44100,
         StreamConfig{2, 44100, I32}},
        {"float before other formats", {range(2, 8000, 96000, I16), range(2, 8000, 96000, F32),
                                        range(2, 8000, 96000, I32)}, 44100, StreamConfig{2, 44100, F32}},
        {"float listed first still wins", {range(2, 8000, 96000, F32), range(2, 8000, 96000, I16)}, 44100,
         StreamConfig{2, 44100, F32}},
        {"last of equal non-float wins", {range(2, 8000, 96000, I16), range(2, 8000, 96000, I32)}, 44100,
         StreamConfig{2, 44100, I32}},
        {"channels beat float", {range(2, 8000, 96000, F32), range(6, 8000, 96000, I16)}, 44100,
         StreamConfig{6, 44100, I16}},
        {"a range without channels holds nothing", {range(0, 8000, 96000)}, 44100, std::nullopt},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The result carries the asked rate, not a bound of the range.
        EXPECT_EQ(engine::pick(c.ranges, c.rate), c.expected);
    }
}

TEST(Pick, LastOfIdenticalFloatRangesWins) {
    // Same channels and format, told apart by their rate span: the later one is taken.
    std::vector<ConfigRange> ranges = {range(2, 8000, 48000), range(2, 44100, 44100)};
    // Both ranges hold 44100 and tie on channels and format; the result shows that range's default
    // format is F32. So the rule that the last range wins applies.
    auto picked = engine::pick(ranges, 44100);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, (StreamConfig{2, 44100, SampleFormat::F32}));
}

TEST(ListDevices, ListsEachDirectionWithItsLargestChannelCount) {
    fake::FakeHost host;
    // Carte offers 2 and 8 output channels, so it is listed with 8. Its input side is listed
    // separately with 2.
    host.add(std::make_shared<fake::FakeDevice>(
        "Carte", std::vector{range(2, 8000, 96000), range(8, 44100, 48000, SampleFormat::I32)},
        std::vector{range(2, 8000, 96000)}));
    auto mic = host.add(std::make_shared<fake::FakeDevice>("Micro", std::vector<ConfigRange>{},
                                                           std::vector{range(1, 44100, 44100)}));
    mic->display_name.reset();  // no readable name: the id text stands in
    auto broken = host.add(std::make_shared<fake::FakeDevice>("Cassée", std::vector{range(2, 8000, 96000)}));
    broken->inputs = std::unexpected(std::string("illisible"));  // listed as output only

    // A device is listed in a direction only when that direction's ranges can be read and give
    // channels. So Micro has no output entry and Cassée has no input entry. Entries follow the
    // host's order.
    auto [outputs, inputs] = engine::list_devices(host);
    EXPECT_EQ(outputs, (std::vector<engine::DeviceInfo>{{"Fake:Carte", "Carte", 8}, {"Fake:Cassée", "Cassée", 2}}));
    EXPECT_EQ(inputs, (std::vector<engine::DeviceInfo>{{"Fake:Carte", "Carte", 2}, {"Fake:Micro", "Fake:Micro", 1}}));
}

TEST(ListDevices, AHostThatCannotListGivesEmptyLists) {
    fake::FakeHost host;
    host.add(std::make_shared<fake::FakeDevice>("Carte", std::vector{range(2, 8000, 96000)}));
    // A listing error is not reported; both lists come back empty.
    host.list_error = "pas de serveur";
    auto [outputs, inputs] = engine::list_devices(host);
    EXPECT_TRUE(outputs.empty());
    EXPECT_TRUE(inputs.empty());
}

TEST(Find, ParsesTheIdTextAndAsksTheHost) {
    fake::FakeHost host;
    // The name itself holds ": ", a comma and brackets, and its id text still finds the same
    // device.
    auto card = host.add(std::make_shared<fake::FakeDevice>("USB: Audio (hw:1,0)", std::vector{range(2, 8000, 96000)}));
    auto found = engine::find(host, card->id().text());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), card->id());
    // An unknown name, a text without a host prefix and an empty text each give no device.
    EXPECT_FALSE(engine::find(host, "Fake:Débranchée"));
    EXPECT_FALSE(engine::find(host, "sans hôte"));
    EXPECT_FALSE(engine::find(host, ""));
}

TEST(DeviceName, NameOrCarteSon) {
    fake::FakeDevice named("Interface", {range(2, 8000, 96000)});
    EXPECT_EQ(engine::device_name(named), "Interface");
    // An empty name comes back as it is; only a missing name falls back to "carte son".
    named.display_name = "";
    EXPECT_EQ(engine::device_name(named), "");
    named.display_name.reset();
    EXPECT_EQ(engine::device_name(named), "carte son");
}

}  // namespace
