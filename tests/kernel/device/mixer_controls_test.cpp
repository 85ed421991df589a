// The class-compliant mixer as the control panel drives it: a volume, a mute and an input
// choice reach the device as class requests, are announced, and are sent again when the device
// comes back.
#include "shared/mixer_layout.h"
#include "tests/kernel/device/controls_fixture.h"

#include <map>
#include <tuple>

namespace {

using controls_test::ControlsClient;

constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;
constexpr uint8_t kGetMin = 0x82;
constexpr uint8_t kGetMax = 0x83;
constexpr uint8_t kClassToInterface = 0x21;
constexpr uint8_t kMuteControl = 1;
constexpr uint8_t kVolumeControl = 2;

// A USB audio device with a feature unit 2 on its output, an input selector 12 and feature
// units 8, 10 and 11 behind it.
const kxsim::devices::DeviceRow& selectorRow()
{
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("class", 0x0948, 0x1105);
    return row;
}

// The units' controls: what GET_CUR answers and SET_CUR stores, keyed by wIndex and wValue.
struct Units {
    std::map<std::pair<uint16_t, uint16_t>, int16_t> current;

    std::optional<kxsim::devices::ControlReply> answer(const kxsim::devices::SetupPacket& setup,
                                                       std::span<const uint8_t> data)
    {
        bool toUnit = (setup.requestType & 0x7F) == kClassToInterface && (setup.index >> 8) != 0;
        if (!toUnit)
            return std::nullopt;
        uint8_t control = setup.value >> 8;
        auto key = std::make_pair(setup.index, setup.value);
        if (setup.request == kSetCur) {
            current[key] = static_cast<int16_t>(data.size() > 1 ? data[0] | data[1] << 8
                                                : data.empty()  ? 0
                                                                : data[0]);
            return kxsim::devices::ControlReply{};
        }
        int16_t value = 0;
        if (setup.request == kGetMin)
            value = -0x4000;
        else if (setup.request == kGetMax)
            value = 0;
        else if (setup.request == kGetCur)
            value = current.count(key)          ? current[key]
                    : setup.value == 0          ? 1 // selector: input 1
                    : control == kVolumeControl ? -0x1000
                                                : 0;
        auto bits = static_cast<uint16_t>(value);
        std::vector<uint8_t> bytes{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
        bytes.resize(setup.length);
        return kxsim::devices::ControlReply{kxsim::devices::Handshake::Ack, bytes};
    }
};

// The SET_CUR requests the device saw, as (wIndex, wValue, first data bytes).
std::vector<std::tuple<uint16_t, uint16_t, int>> setCurs(kxsim::devices::Device& device)
{
    std::vector<std::tuple<uint16_t, uint16_t, int>> seen;
    for (const auto& record : device.controlLog()) {
        if (record.setup.requestType != kClassToInterface || record.setup.request != kSetCur)
            continue;
        int value = record.data.size() > 1
                        ? static_cast<int16_t>(record.data[0] | record.data[1] << 8)
                    : record.data.empty() ? 0
                                          : record.data[0];
        seen.emplace_back(record.setup.index, record.setup.value, value);
    }
    return seen;
}

bool sent(const std::vector<std::tuple<uint16_t, uint16_t, int>>& seen, uint16_t index,
          uint16_t value, int data)
{
    return std::find(seen.begin(), seen.end(), std::make_tuple(index, value, data)) != seen.end();
}

TEST(MixerControls, VolumeMuteAndSelectorReachTheDeviceAreAnnouncedAndComeBackAfterAReplug)
{
    ControlsClient rig;
    auto units = std::make_shared<Units>();
    auto hook = [units](const auto& setup, auto data) { return units->answer(setup, data); };
    rig.plug(selectorRow(), hook);
    HANDLE control = rig.open("\\CONTROL");
    ASSERT_NE(control, nullptr);
    rig.notification(control); // what the start announced

    UacMixerLayout layout{};
    ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, layout), STATUS_SUCCESS);
    ASSERT_EQ(layout.out.groupCount, 1u);
    EXPECT_STREQ(layout.out.groups[0].name, "Output");
    EXPECT_EQ(layout.out.groups[0].volume[0].current, -0x1000) << "read from the device";
    EXPECT_EQ(layout.out.groups[0].volume[0].minimum, -0x4000);
    EXPECT_EQ(layout.in.selectorUnit, 0x0C00);
    EXPECT_EQ(layout.in.selection, 1u);

    layout.out.groups[0].volume[1].current = -0x0800;
    layout.out.groups[0].mute = 1;
    layout.in.selection = 1u << 2; // input 3, "Optical"
    rig.model->clearControlLog();
    ASSERT_EQ(rig.exchange(control, KXIOCTL_SET_MIXER_STATE, layout), STATUS_SUCCESS);
    auto seen = setCurs(*rig.model);
    EXPECT_TRUE(sent(seen, 0x0200, kVolumeControl << 8 | 2, -0x0800)) << "volume of channel 2";
    EXPECT_TRUE(sent(seen, 0x0200, kMuteControl << 8, 1)) << "mute";
    EXPECT_TRUE(sent(seen, 0x0C00, 0, 3)) << "selector input 3";
    EXPECT_EQ(rig.notification(control).mBits & KXNOTIFY_SETTINGS_CHANGED,
              KXNOTIFY_SETTINGS_CHANGED);

    // The device comes back with its power-on values; the driver sends the stored ones.
    rig.unplug();
    auto fresh = std::make_shared<Units>();
    rig.plug(selectorRow(),
             [fresh](const auto& setup, auto data) { return fresh->answer(setup, data); });
    seen = setCurs(*rig.model);
    EXPECT_TRUE(sent(seen, 0x0200, kVolumeControl << 8 | 2, -0x0800));
    EXPECT_TRUE(sent(seen, 0x0200, kMuteControl << 8, 1));
    EXPECT_TRUE(sent(seen, 0x0C00, 0, 3));
    control = rig.open("\\CONTROL");
    UacMixerLayout back{};
    ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, back), STATUS_SUCCESS);
    EXPECT_EQ(back.out.groups[0].volume[1].current, -0x0800);
    EXPECT_EQ(back.out.groups[0].mute, 1);
    EXPECT_EQ(back.in.selection, 1u << 2);
}

} // namespace

namespace {

// User mode changes values, never structure: names, channel counts, units, the first channel
// and the volume ranges come back from the stored layout, and a volume stays inside its range.
TEST(MixerControls, StructureSentFromUserModeIsIgnored)
{
    ControlsClient rig;
    auto units = std::make_shared<Units>();
    rig.plug(selectorRow(),
             [units](const auto& setup, auto data) { return units->answer(setup, data); });
    HANDLE control = rig.open("\\CONTROL");
    UacMixerLayout layout{};
    ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, layout), STATUS_SUCCESS);
    UacMixerLayout stored = layout;
    UacChannelGroup& group = layout.out.groups[0];
    std::strcpy(group.name, "Renamed");
    group.channels = 8;
    group.firstChannel = 4;
    group.volumeUnit = 0x0900;
    group.muteUnit = 0x0900;
    group.volume[0] = {-0x7FFF, 0x7000, 0x7FFF};
    layout.out.groupCount = 3;
    layout.in.selectorUnit = 0x0100;
    rig.model->clearControlLog();
    ASSERT_EQ(rig.exchange(control, KXIOCTL_SET_MIXER_STATE, layout), STATUS_SUCCESS);
    for (const auto& [index, value, data] : setCurs(*rig.model)) {
        EXPECT_NE(index, 0x0900) << "a unit of user mode's choosing";
        EXPECT_NE(index, 0x0100);
        if (index == 0x0200 && value >> 8 == kVolumeControl) {
            EXPECT_LE(value & 0xFF, 2) << "channels past the stored first and count";
        }
    }
    EXPECT_TRUE(sent(setCurs(*rig.model), 0x0200, kVolumeControl << 8 | 1, 0))
        << "the volume, kept inside the stored range";
    UacMixerLayout back{};
    ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, back), STATUS_SUCCESS);
    const UacChannelGroup& kept = back.out.groups[0];
    EXPECT_STREQ(kept.name, "Output");
    EXPECT_EQ(kept.channels, stored.out.groups[0].channels);
    EXPECT_EQ(kept.firstChannel, stored.out.groups[0].firstChannel);
    EXPECT_EQ(kept.volume[0].minimum, -0x4000);
    EXPECT_EQ(kept.volume[0].maximum, 0);
    EXPECT_EQ(back.out.groupCount, 1u);
    EXPECT_EQ(back.in.selectorUnit, 0x0C00);
}

} // namespace

namespace {

// The stored values match what the device already has (feature units only, so nothing is sent
// forced): nothing changes, and the layout still tells that the registry's values were taken.
TEST(MixerControls, AStoredLayoutThatChangesNothingStillCountsAsLoaded)
{
    ControlsClient rig;
    auto units = std::make_shared<Units>();
    auto hook = [units](const auto& setup, auto data) { return units->answer(setup, data); };
    const kxsim::devices::DeviceRow& row = *kxsim::devices::findDeviceRow("class");
    rig.plug(row, hook);
    HANDLE control = rig.open("\\CONTROL");
    UacMixerLayout layout{};
    ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, layout), STATUS_SUCCESS);
    EXPECT_EQ(layout.loaded, 0u) << "nothing stored yet";
    layout.out.groups[0].mute = 1;
    ASSERT_EQ(rig.exchange(control, KXIOCTL_SET_MIXER_STATE, layout), STATUS_SUCCESS);

    rig.unplug();
    rig.plug(row, hook);
    control = rig.open("\\CONTROL");
    UacMixerLayout back{};
    ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, back), STATUS_SUCCESS);
    EXPECT_EQ(back.out.groups[0].mute, 1);
    EXPECT_EQ(back.loaded, 1u);
}

} // namespace

namespace {

// A layout applied from user mode, on a model whose units answer as `Units` does.
class MixerApply : public testing::Test {
protected:
    void plug(const kxsim::devices::DeviceRow& row)
    {
        rig.plug(row, [this](const auto& setup, auto data) { return units->answer(setup, data); });
        control = rig.open("\\CONTROL");
        ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, layout), STATUS_SUCCESS);
        rig.notification(control);
        rig.model->clearControlLog();
    }

    NTSTATUS apply() { return rig.exchange(control, KXIOCTL_SET_MIXER_STATE, layout); }
    bool announced() { return (rig.notification(control).mBits & KXNOTIFY_SETTINGS_CHANGED) != 0; }

    ControlsClient rig;
    std::shared_ptr<Units> units = std::make_shared<Units>();
    HANDLE control = nullptr;
    UacMixerLayout layout{};
};

TEST_F(MixerApply, AProductWithoutAMixerTakesNothingAndSendsNothing)
{
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("class", 0x1234, 0x0001);
    plug(row);
    EXPECT_EQ(layout.out.groupCount + layout.in.groupCount + layout.monitor.groupCount, 0u);
    layout.out.groupCount = 2;
    layout.out.mode = 1;
    layout.out.groups[0].volumeUnit = 0x0200;
    layout.out.groups[0].volumePresent = 1;
    layout.out.groups[0].channels = 2;
    layout.out.groups[0].volume[0].current = -0x100;
    layout.sync.current = 3;
    ASSERT_EQ(apply(), STATUS_SUCCESS);
    EXPECT_TRUE(rig.model->controlLog().empty());
    EXPECT_FALSE(announced());
    UacMixerLayout back{};
    ASSERT_EQ(rig.exchange(control, KXIOCTL_GET_MIXER_STATE, back), STATUS_SUCCESS);
    EXPECT_EQ(back.sync.current, 0u) << "an entry with no sources is replaced";
    EXPECT_EQ(back.out.groupCount, 0u);
}

// Two inputs chosen at once choose none: nothing is sent to the selector or its groups, but the
// choice differs from the stored one and so counts as a change.
TEST_F(MixerApply, ASelectionOfTwoInputsSelectsNothingButCountsAsAChange)
{
    plug(selectorRow());
    layout.in.selection = 3;
    ASSERT_EQ(apply(), STATUS_SUCCESS);
    for (const auto& [index, value, data] : setCurs(*rig.model)) {
        EXPECT_NE(index, 0x0C00) << "the selector";
        EXPECT_NE(index, 0x0800) << "a group of the input bank";
    }
    EXPECT_TRUE(announced());
}

// Feature-unit volumes are sent again even when they did not change, and nothing counts as a
// change.
TEST_F(MixerApply, AnUnchangedLayoutSendsEveryVolumeAgain)
{
    plug(*kxsim::devices::findDeviceRow("class"));
    ASSERT_EQ(apply(), STATUS_SUCCESS);
    auto seen = setCurs(*rig.model);
    for (uint16_t unit : {0x0400, 0x0700, 0x0A00}) {
        for (uint16_t channel : {1, 2}) {
            EXPECT_TRUE(sent(seen, unit, kVolumeControl << 8 | channel, -0x1000))
                << std::hex << unit << " channel " << channel;
        }
        EXPECT_FALSE(sent(seen, unit, kMuteControl << 8, 0)) << "an unchanged mute";
    }
    EXPECT_FALSE(announced());
}

// On this product the input choice is the clock choice: choosing the second input resets the
// device and says so in the answer.
TEST_F(MixerApply, ChoosingTheOtherClockInputResetsTheDevice)
{
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("class", 0x0DBA, 0x1000);
    plug(row);
    ASSERT_EQ(layout.in.selection, 1u);
    ASSERT_EQ(layout.sync.count, 2u);
    layout.in.selection = 2;
    ASSERT_EQ(apply(), STATUS_SUCCESS);
    EXPECT_EQ(layout.resetAnswer, 1u);
    EXPECT_EQ(layout.sync.current, 2u);
    EXPECT_TRUE(announced());
}

} // namespace
