// What the panel reads from the device through property requests: the HID interrupt pipe and
// the firmware text, each kept inside the room that the answer has, whatever the device says.
#include "tests/kernel/device/controls_fixture.h"

namespace {

using controls_test::ControlsClient;

constexpr uint8_t kHidEndpoint = 0x85;
constexpr uint8_t kFirmwareInfo = 0x56;
constexpr uint8_t kVendorIn = 0xC0;

// The high-speed vendor device with a HID interface whose interrupt endpoint sends packets of
// 512 bytes, more than a property answer holds.
const kxsim::devices::DeviceRow& hidRow()
{
    static const kxsim::devices::DeviceRow row = [] {
        kxsim::devices::DeviceRow copy = *kxsim::devices::findDeviceRow("mixed");
        std::vector<uint8_t>& bytes = copy.configuration;
        bytes.insert(bytes.end(), {9, 4, 2, 0, 1, 3, 0, 0, 0});
        bytes.insert(bytes.end(), {7, 5, kHidEndpoint, 0x03, 0x00, 0x02, 4});
        bytes[2] = static_cast<uint8_t>(bytes.size());
        bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
        bytes[4] = 3;
        return copy;
    }();
    return row;
}

// Firmware information without any NUL in it.
std::optional<kxsim::devices::ControlReply> firmwareInfo(const kxsim::devices::SetupPacket& setup,
                                                         std::span<const uint8_t>)
{
    if (setup.requestType != kVendorIn || setup.request != kFirmwareInfo)
        return std::nullopt;
    return kxsim::devices::ControlReply{kxsim::devices::Handshake::Ack,
                                        std::vector<uint8_t>(setup.length, 'A')};
}

TEST(DeviceReads, InterruptPipeReadTakesNoMoreThanThePayloadHolds)
{
    ControlsClient rig;
    rig.plug(hidRow(), firmwareInfo);
    HANDLE control = rig.open("\\CONTROL");
    std::vector<uint8_t> packet(600, 0x11);
    rig.model->fifo(kHidEndpoint).push(packet);
    OBXRequest record{};
    ASSERT_EQ(rig.obx(control, OBX_ReadInterruptPipe, nullptr, 0, &record), STATUS_SUCCESS);
    OBXInterruptPipePayload answer{};
    std::memcpy(&answer, record.mPayload, sizeof(answer));
    EXPECT_EQ(answer.mStatus, 0u);
    EXPECT_EQ(answer.mLength, sizeof(answer.mData));
    EXPECT_EQ(std::count(answer.mData, answer.mData + sizeof(answer.mData), 0x11),
              static_cast<long>(sizeof(answer.mData)));
    EXPECT_EQ(rig.model->fifo(kHidEndpoint).size(), 600 - sizeof(answer.mData));
}

TEST(DeviceReads, FirmwareTextStopsAtTheEndOfWhatWasRead)
{
    ControlsClient rig;
    rig.plug(hidRow(), firmwareInfo);
    HANDLE control = rig.open("\\CONTROL");
    OBXRequest record{};
    std::memset(record.mPayload, 0x77, sizeof(record.mPayload));
    ASSERT_EQ(rig.obx(control, OBX_GetFirmwareText, record.mPayload, 32, &record), STATUS_SUCCESS);
    // Fifteen bytes were read and the last one of the text is its end: eleven characters
    // from byte 4 on, then zeros to the sixteenth.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.mPayload)), std::string(11, 'A'));
    for (int i = 11; i < 16; ++i)
        EXPECT_EQ(record.mPayload[i], 0) << i;
}

} // namespace
