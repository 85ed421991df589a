// The clock choice of a vendor-protocol device as the control panel makes it: while the device
// streams, the stream is suspended around the selector write and runs on afterwards; and a
// digital input that reports no rate leaves the current rate alone.
#include "shared/audio_sm.h"
#include "tests/kernel/device/controls_fixture.h"

namespace {

using controls_test::ControlsClient;

constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kControlByte = 0x49;
constexpr uint8_t kInternalClock = 0x02;
constexpr uint8_t kDigitalPresent = 0x04;
constexpr uint8_t kClassFromEndpoint = 0xA2;
constexpr uint16_t kSamplingFrequency = 0x0100;

// The device's selector byte: what a VREQ_CONTROL_BYTE write stored, read back; the digital
// input runs at 48 kHz, or answers 0 Hz with `noRate`.
struct Selector {
    uint8_t byte = kInternalClock;
    bool noRate = false;
    bool rateStalls = false;
    std::vector<bool> suspendedAtWrite;
    KxDevice* device = nullptr;

    std::optional<kxsim::devices::ControlReply> answer(const kxsim::devices::SetupPacket& setup)
    {
        if (setup.request == kControlByte && setup.requestType == kVendorIn && setup.index == 0)
            return kxsim::devices::ControlReply{kxsim::devices::Handshake::Ack, {byte}};
        if (setup.request == kControlByte && setup.requestType == kVendorOut && setup.index == 0) {
            byte = static_cast<uint8_t>(setup.value);
            suspendedAtWrite.push_back(device && !device->isStreamingStarted());
            return kxsim::devices::ControlReply{};
        }
        // The rate of the digital input, asked of endpoint 0.
        if (setup.requestType == kClassFromEndpoint && setup.value == kSamplingFrequency &&
            setup.index == 0) {
            if (rateStalls)
                return kxsim::devices::ControlReply{kxsim::devices::Handshake::Stall, {}};
            std::vector<uint8_t> rate{0x80, 0xBB, 0}; // 48 kHz
            if (noRate)
                rate = {0, 0, 0};
            return kxsim::devices::ControlReply{kxsim::devices::Handshake::Ack, rate};
        }
        return std::nullopt;
    }
};

auto hookOf(const std::shared_ptr<Selector>& selector)
{
    return [selector](const kxsim::devices::SetupPacket& setup, std::span<const uint8_t>) {
        return selector->answer(setup);
    };
}

TEST(ClockSource, AChangeWhileStreamingSuspendsWritesAndResumes)
{
    ControlsClient rig;
    auto selector = std::make_shared<Selector>();
    rig.plug(*kxsim::devices::findDeviceRow("vendor"), hookOf(selector));
    selector->device = &rig.device();
    HANDLE control = rig.open("\\CONTROL");
    ASSERT_NE(rig.attachClient(), nullptr);
    rig.world.runFor(100);
    ASSERT_TRUE(rig.device().isStreamingStarted());
    uint32_t before = rig.inputPosition();
    EXPECT_GT(before, 0u);

    EXPECT_EQ(rig.obxValue(control, OBX_SetClockSource, 1), 1u);
    ASSERT_EQ(selector->suspendedAtWrite.size(), 1u) << "one selector write";
    EXPECT_TRUE(selector->suspendedAtWrite[0]) << "no stream runs while it is written";
    EXPECT_EQ(selector->byte & kInternalClock, 0) << "the external clock";
    EXPECT_TRUE(rig.device().isStreamingStarted());
    EXPECT_FALSE(rig.device().isStreamingSuspended());
    EXPECT_EQ(rig.obxValue(control, OBX_GetClockSource), 1u);

    uint32_t after = rig.inputPosition();
    rig.world.runFor(100);
    EXPECT_GT(rig.inputPosition() - after, 4000u) << "audio flows on";

    EXPECT_EQ(rig.obxValue(control, OBX_SetClockSource, 0), 0u);
    EXPECT_EQ(selector->byte & kInternalClock, kInternalClock);
    EXPECT_EQ(rig.obxValue(control, OBX_SetClockSource, 0), 0u);
    EXPECT_EQ(selector->suspendedAtWrite.size(), 2u) << "the same choice again writes nothing";
}

// A digital input that is present but answers 0 Hz: no measurement, and the current rate stays.
TEST(ClockSource, ADigitalRateOfZeroNeverBecomesTheCurrentRate)
{
    ControlsClient rig;
    auto selector = std::make_shared<Selector>();
    selector->byte = kInternalClock | kDigitalPresent;
    selector->noRate = true;
    rig.plug(*kxsim::devices::findDeviceRow("vendor"), hookOf(selector));
    HANDLE control = rig.open("\\CONTROL");
    OBXRequest record{};
    ASSERT_EQ(rig.obx(control, OBX_GetCurrentFormat, nullptr, 0, &record), STATUS_SUCCESS);
    OBXFormatPayload format{};
    std::memcpy(&format, record.mPayload, sizeof(format));
    EXPECT_NE(format.mRate, 0u);
    rig.obxValue(control, OBX_SetClockSource, 1);
    ASSERT_EQ(rig.obx(control, OBX_GetCurrentFormat, nullptr, 0, &record), STATUS_SUCCESS);
    OBXFormatPayload now{};
    std::memcpy(&now, record.mPayload, sizeof(now));
    EXPECT_EQ(now.mRate, format.mRate);
    ASSERT_EQ(rig.obx(control, OBX_GetClockStatus, nullptr, 0, &record), STATUS_SUCCESS);
    uint32_t words[2];
    std::memcpy(words, record.mPayload, sizeof(words));
    EXPECT_EQ(words[1], format.mRate) << "the clock status names a rate the device can run at";
}

// After the selector was written the device does not answer for its rate, so what it took is
// not read back: the clock choice stays the one just made, not the one read before the write.
TEST(ClockSource, AChoiceWrittenButNotReadBackIsKept)
{
    ControlsClient rig;
    auto selector = std::make_shared<Selector>();
    selector->rateStalls = true;
    rig.plug(*kxsim::devices::findDeviceRow("vendor"), hookOf(selector));
    HANDLE control = rig.open("\\CONTROL");
    ASSERT_EQ(rig.obxValue(control, OBX_GetClockSource), 0u);
    EXPECT_EQ(rig.obxValue(control, OBX_SetClockSource, 1), 1u);
    EXPECT_EQ(selector->byte & kInternalClock, 0) << "the device has the external clock";
    EXPECT_EQ(rig.obxValue(control, OBX_GetClockSource), 1u);
}

} // namespace
