// The vendor operations behind the property commands as a device sees them: the firmware
// version, the digital-format registers of the LX60 family, the rate of the digital input, and
// the performance mode's announcement.
#include "tests/kernel/device/controls_fixture.h"
#include "tests/support/device.h"

#include <functional>

namespace {

using controls_test::ControlsClient;
using kxsim::devices::ControlReply;
using kxsim::devices::Handshake;
using kxsim::devices::SetupPacket;

// The request types are USB bmRequestType bytes: bit 7 is the direction, bits 6 and 5 the type and
// the low bits the recipient. 0xC0 is therefore a vendor read from the device, 0x40 the matching
// write, and 0xA2 a class read addressed to an endpoint.
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kClassFromEndpoint = 0xA2;
constexpr uint8_t kRegisterAccess = 0x41;
constexpr uint8_t kControlByte = 0x49;
constexpr uint8_t kFirmwareInfo = 0x56;
constexpr uint16_t kFormatRegisters = 0x0101;
constexpr uint8_t kInternalClock = 0x02;
constexpr uint8_t kDigitalPresent = 0x04;

using Answer = std::function<std::optional<ControlReply>(const SetupPacket&)>;

// Adapts an answer that needs only the setup packet to the two-argument hook that `plug` takes,
// dropping the data stage. The lambda keeps its own copy of `answer`, so callers can pass a
// temporary.
auto hookOf(Answer answer)
{
    return [answer](const SetupPacket& setup, std::span<const uint8_t>) { return answer(setup); };
}

// Counts log entries equal to `line` as a whole. A longer entry that merely contains the text
// isn't counted, so the exact counts of 20 and 19 below mean something.
size_t linesOf(const kxsim::World& world, std::string_view line)
{
    std::vector<std::string> log = world.log();
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

// Asks through the control handle, so it sees the format a client would see. The status isn't
// checked: `record` starts zeroed, and a request that writes no payload shows up as a rate of 0 in
// the caller's comparison.
OBXFormatPayload currentFormat(ControlsClient& rig, HANDLE control)
{
    OBXRequest record{};
    rig.obx(control, OBX_GetCurrentFormat, nullptr, 0, &record);
    OBXFormatPayload format{};
    std::memcpy(&format, record.mPayload, sizeof(format));
    return format;
}

TEST(DeviceOperations, FirmwareBytesGiveTheVersionWord)
{
    ControlsClient rig;
    rig.plug(*kxsim::devices::findDeviceRow("vendor"),
             hookOf([](const SetupPacket& setup) -> std::optional<ControlReply> {
                 // The three bytes don't land in reading order: 3 becomes the lowest byte and 2
                 // the highest, while 95 is split into its decimal digits 9 and 5 for the two in
                 // between, giving 0x02090503.
                 if (setup.requestType == kVendorIn && setup.request == kFirmwareInfo)
                     return ControlReply{Handshake::Ack, {3, 2, 95}};
                 return std::nullopt;
             }));
    HANDLE control = rig.open("\\CONTROL");
    EXPECT_EQ(rig.obxValue(control, OBX_GetFirmwareVersion), 0x02090503u);
    EXPECT_TRUE(loggedLine(rig.world, "Scanned Firmware Version is :02090503"));
}

// An LX60-family product at 44.1 kHz: its five format registers read as `registers`, then the
// digital-out mode is set; the register writes that follow.
struct FormatCase {
    uint32_t mode;
    std::vector<uint8_t> registers;
    // Each write carries the register in its high byte and the new value in its low byte. The read
    // starts at 0x0D, so the reply's first byte is register 0x0D and its fourth is 0x10. In the
    // first case 0x0D goes from 0x41 to 0x04 and 0x10 from 0x57 to 0x50. The last case already
    // holds the values of mode 1, so nothing is written.
    std::vector<uint16_t> writes;
};

TEST(DeviceOperations, DigitalFormatRegistersFollowTheModeAndTheRate)
{
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("mixed", 0x0644, 0x8017);
    for (const FormatCase& c : {
             FormatCase{0, {0x41, 1, 2, 0x57, 4}, {0x0D04, 0x1050}},
             FormatCase{1, {0x04, 1, 2, 0x57, 4}, {0x0D41, 0x1000}},
             FormatCase{1, {0x41, 1, 2, 0x00, 4}, {}},
         }) {
        ControlsClient rig;
        auto registers = std::make_shared<std::vector<uint8_t>>(c.registers);
        // The hook answers from a fixed copy of the registers. Writes never alter it, so each read
        // within a case returns the starting values.
        rig.plug(row, hookOf([registers](const SetupPacket& setup) -> std::optional<ControlReply> {
                     if (setup.requestType == kVendorIn && setup.request == kRegisterAccess &&
                         setup.value == 0x0D00 && setup.index == kFormatRegisters)
                         return ControlReply{Handshake::Ack, *registers};
                     return std::nullopt;
                 }));
        HANDLE control = rig.open("\\CONTROL");
        // The expected writes hold for 44.1 kHz only, so another starting rate ends the test here.
        ASSERT_EQ(currentFormat(rig, control).mRate, 44100u);
        // Mode 1 is set first so that the request for mode 0 is a real change. The log is cleared
        // afterwards, which keeps the writes of this step and of the device's start out of the
        // comparison.
        if (c.mode == 0)
            rig.obxValue(control, OBX_SetDigitalOutMode, 1);
        rig.model->clearControlLog();
        EXPECT_EQ(rig.obxValue(control, OBX_SetDigitalOutMode, c.mode), c.mode);
        std::vector<uint16_t> writes;
        // Only vendor writes to the format registers are collected, in log order, so the
        // comparison checks their sequence as well as their values.
        for (const auto& record : rig.model->controlLog())
            if (record.setup.requestType == kVendorOut && record.setup.request == kRegisterAccess &&
                record.setup.index == kFormatRegisters)
                writes.push_back(record.setup.value);
        EXPECT_EQ(writes, c.writes) << "mode " << c.mode;
    }
}

// A digital input that is present and answers with `rate` for the sampling frequency.
Answer digitalInputAt(std::vector<uint8_t> rate)
{
    return [rate](const SetupPacket& setup) -> std::optional<ControlReply> {
        if (setup.request == kControlByte && setup.requestType == kVendorIn && setup.index == 0)
            return ControlReply{Handshake::Ack, {kInternalClock | kDigitalPresent}};
        // The rate is three bytes, lowest first: 00 EE 02 is 0x02EE00, or 192000, and 88 58 01 is
        // 0x015888, or 88200. The endpoint in `index` isn't examined, so the same rate is given
        // for whichever endpoint is asked.
        if (setup.requestType == kClassFromEndpoint && setup.value == 0x0100)
            return ControlReply{Handshake::Ack, rate};
        return std::nullopt;
    };
}

TEST(DeviceOperations, AnUnacceptedRateTwentyTimesOverLeavesTheCurrentRate)
{
    ControlsClient rig;
    rig.plug(*kxsim::devices::findDeviceRow("vendor"), hookOf(digitalInputAt({0x00, 0xEE, 0x02})));
    HANDLE control = rig.open("\\CONTROL");
    // Twenty attempts fail but only nineteen announce a retry, because the last one has no
    // successor.
    EXPECT_EQ(linesOf(rig.world, "failed to measure digital input samplerate"), 20u);
    EXPECT_EQ(linesOf(rig.world, "will retry..."), 19u);
    OBXRequest record{};
    ASSERT_EQ(rig.obx(control, OBX_GetClockStatus, nullptr, 0, &record), STATUS_SUCCESS);
    uint32_t words[2];
    std::memcpy(words, record.mPayload, sizeof(words));
    // The second word of the clock status is the rate. It must match the running format and not
    // the 192000 that the device kept reporting.
    EXPECT_EQ(words[1], currentFormat(rig, control).mRate);
    EXPECT_NE(words[1], 192000u);
}

// The one product whose format follows its digital input: 88.2 kHz gives 16 channels each way.
TEST(DeviceOperations, ADigitalRateSetsTheFormatOfTheProductThatFollowsIt)
{
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("vendor", 0x0A4A, 0xD064);
    ControlsClient rig;
    rig.plug(row, hookOf(digitalInputAt({0x88, 0x58, 0x01})));
    HANDLE control = rig.open("\\CONTROL");
    OBXFormatPayload format = currentFormat(rig, control);
    EXPECT_EQ(format.mRate, 88200u);
    EXPECT_EQ(format.mInChannels, 16u);
    EXPECT_EQ(format.mOutChannels, 16u);
    // This logged line carries the measured rate with 2 channels each way, although the format
    // read above reports 16.
    EXPECT_TRUE(rig.world.logContains("***** DURVAK dlf:88200 freq:88200 in:2 out:2 "));
}

TEST(DeviceOperations, APerformanceModeIsAnnouncedOnlyWhenItChanges)
{
    ControlsClient rig;
    rig.plug(*kxsim::devices::findDeviceRow("vendor"));
    HANDLE control = rig.open("\\CONTROL");
    // Takes whatever opening the device left pending, so that the notification read later reflects
    // only the set requests below.
    rig.notification(control);
    uint32_t mode = rig.obxValue(control, OBX_GetPerformanceMode);
    // A refused mode is answered with the mode still in force, not with an error. Setting the
    // current mode gives the same answer, and neither raises a notification bit.
    EXPECT_EQ(rig.obxValue(control, OBX_SetPerformanceMode, 7), mode);
    EXPECT_EQ(rig.obxValue(control, OBX_SetPerformanceMode, mode), mode);
    EXPECT_EQ(rig.notification(control).mBits, 0u) << "refused, then unchanged";
    // Picks an accepted mode that is sure to differ from the current one: 4 leads to 2, and 2
    // leads to 3.
    uint32_t other = mode == 2 ? 3 : 2;
    EXPECT_EQ(rig.obxValue(control, OBX_SetPerformanceMode, other), other);
    KxNotification notification = rig.notification(control);
    EXPECT_EQ(notification.mBits, KXNOTIFY_PERFORMANCE_MODE);
    EXPECT_EQ(notification.mValue, other);
}

} // namespace
