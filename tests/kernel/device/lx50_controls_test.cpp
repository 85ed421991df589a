// The LX50's layout switches as the control panel meets them: a changed switch is announced,
// and the next configuration lays the converters' wire channels out for the new layout.
#include "tests/kernel/device/controls_fixture.h"
#include "tests/support/device.h"

namespace {

using controls_test::ControlsClient;

constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kControlByte = 0x49;
constexpr uint16_t kSwitchRegister = 1;
constexpr uint8_t kButtonReleased = 0x02;
constexpr uint8_t kSixChannelOut = 0x08;
constexpr uint8_t kStereoMix = 0x10;

// The LX50 as far as its switches go: a high-speed vendor device under its product id whose
// switch register reads `switches`.
const kxsim::devices::DeviceRow& lx50Row()
{
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("mixed", 0x0644, 0x8041);
    return row;
}

auto switchesHook(const std::shared_ptr<uint8_t>& switches)
{
    return [switches](const kxsim::devices::SetupPacket& setup,
                      std::span<const uint8_t>) -> std::optional<kxsim::devices::ControlReply> {
        if (setup.requestType == kVendorIn && setup.request == kControlByte &&
            setup.index == kSwitchRegister)
            return kxsim::devices::ControlReply{kxsim::devices::Handshake::Ack, {*switches}};
        return std::nullopt;
    };
}

TEST(Lx50Controls, ALayoutSwitchIsAnnouncedAndTheNextConfigurationFollowsIt)
{
    ControlsClient rig;
    auto switches = std::make_shared<uint8_t>(kButtonReleased | kSixChannelOut);
    rig.plug(lx50Row(), switchesHook(switches));
    EXPECT_TRUE(rig.world.logContains("...mLx5xData.is6ChannelOutMode()"));
    HANDLE control = rig.open("\\CONTROL");
    rig.notification(control);
    OBXRequest record{};
    ASSERT_EQ(rig.obx(control, OBX_GetLx5xData, nullptr, 0, &record), STATUS_SUCCESS);
    uint32_t words[7];
    std::memcpy(words, record.mPayload, sizeof(words));
    EXPECT_EQ(words[1], kButtonReleased | kSixChannelOut);

    struct Layout {
        uint8_t switches;
        const char* wire; // the layout that the configuration chose
    } layouts[] = {
        {kButtonReleased | kStereoMix, "...mLx5xData.isStereoMixMode()"},
        {kButtonReleased, "...mLx5xData 4 ChannelOutMode"},
        {kButtonReleased | kSixChannelOut, "...mLx5xData.is6ChannelOutMode()"},
    };
    for (const Layout& layout : layouts) {
        *switches = layout.switches;
        rig.world.clearLog();
        // The clock choice polls the switches; the reconfiguration follows them.
        rig.obxValue(control, OBX_SetClockSource, 1);
        rig.obxValue(control, OBX_SetClockSource, 0);
        EXPECT_EQ(rig.notification(control).mBits & KXNOTIFY_SWITCHES_CHANGED,
                  KXNOTIFY_SWITCHES_CHANGED)
            << layout.wire;
        EXPECT_TRUE(loggedLine(
            rig.world,
            "Switches changed to:" + std::string(1, "0123456789ABCDEF"[layout.switches >> 4]) +
                std::string(1, "0123456789ABCDEF"[layout.switches & 15])));
        EXPECT_EQ(rig.obx(control, OBX_Reconfigure, nullptr, 0), STATUS_SUCCESS);
        rig.world.runFor(100);
        EXPECT_TRUE(rig.world.logContains(layout.wire)) << layout.wire;
    }
}

} // namespace
