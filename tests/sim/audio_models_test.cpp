// The audio models as a function driver meets them: their descriptors, the sampling-frequency
// control of their streaming endpoints and, for the vendor-protocol model, its vendor requests.
#include "sim/devices/model_rows.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/simusb_requests.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr UCHAR kSetCur = 0x01;
constexpr UCHAR kGetCur = 0x81;
// The control's number goes in the high byte of the request value; the low byte stays 0.
constexpr USHORT kSamplingFrequency = 0x0100;
constexpr USHORT kInEndpoint = 0x82;

// The value is a reference to an array, so sizeof gives its 3 bytes; as a plain parameter it would
// decay to a pointer and give the wrong length. The URB belongs to the caller, who can read its
// status and length after the call.
NTSTATUS classEndpointRequest(PDEVICE_OBJECT pdo, bool in, UCHAR request, USHORT endpoint,
                              UCHAR (&value)[3], URB& urb)
{
    // Clearing it keeps results of an earlier request out of this one, as the tests reuse the same
    // URB.
    urb = {};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_ENDPOINT,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          in ? USBD_TRANSFER_DIRECTION_IN : 0, 0, request, kSamplingFrequency,
                          endpoint, value, nullptr, sizeof(value), nullptr);
    return simusb::call(pdo, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
}

struct ModelCase {
    const char* row;
    USHORT product;
    UCHAR bits;
};

class AudioModel : public ::testing::TestWithParam<ModelCase> {
protected:
    // The order of these members matters: the bus is built on the world and the port comes from
    // the bus, so they are created in this order and destroyed in reverse.
    kxsim::World world{11};
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug(GetParam().row);
};

TEST_P(AudioModel, DescribesTwoStreamingInterfacesOfTheAudioClass)
{
    EXPECT_EQ(port.device().vendorId(), 0x0A4A);
    EXPECT_EQ(port.device().productId(), GetParam().product);
    std::vector<uint8_t> bytes = simusb::configurationDescriptor(port.pdo());
    ASSERT_GE(bytes.size(), 9u);
    // Bytes 2 and 3 hold the total length, low byte first, and must equal what was actually
    // returned.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, static_cast<int>(bytes.size()));
    int streamingAlternates = 0;
    int formatBits = 0;
    // Each descriptor begins with its own length, which leads to the next one. A length below 2
    // ends the walk, so a zero cannot make it loop forever.
    for (size_t at = 0; at + 2 < bytes.size() && bytes[at] >= 2; at += bytes[at]) {
        // This matches an interface descriptor of the audio class, streaming subclass, alternate
        // setting 1. Setting 0, the idle one, is not counted, so each streaming interface counts
        // once.
        if (bytes[at + 1] == 4 && bytes[at + 5] == 1 && bytes[at + 6] == 2 && bytes[at + 3] == 1)
            ++streamingAlternates;
        if (bytes[at + 1] == 0x24 && bytes[at + 2] == 2 && bytes[at] == 14)
            formatBits = bytes[at + 6];
    }
    EXPECT_EQ(streamingAlternates, 2);
    EXPECT_EQ(formatBits, GetParam().bits);
}

TEST_P(AudioModel, SampleRateSetOnAnEndpointIsReadBackAndClocksTheDevice)
{
    // The rate is sent low byte first: 0x00AC44 is 44100.
    UCHAR rate[3] = {0x44, 0xac, 0x00};
    URB urb;
    EXPECT_EQ(classEndpointRequest(port.pdo(), false, kSetCur, kInEndpoint, rate, urb),
              STATUS_SUCCESS);
    // The request names one endpoint, yet it sets the clock of the whole device.
    EXPECT_EQ(port.device().clock().rate(), 44100u);
    UCHAR answer[3] = {};
    EXPECT_EQ(classEndpointRequest(port.pdo(), true, kGetCur, kInEndpoint, answer, urb),
              STATUS_SUCCESS);
    // The transfer length must come back as the bytes really returned, which is the full rate.
    EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, 3u);
    EXPECT_EQ(answer[0] | answer[1] << 8 | answer[2] << 16, 44100);
}

TEST_P(AudioModel, RateRequestToAnEndpointWithoutOneStalls)
{
    UCHAR rate[3] = {0x80, 0xbb, 0x00};
    URB urb;
    // The failure shows twice: in the returned status and, as a stall, in the URB's own status.
    EXPECT_EQ(classEndpointRequest(port.pdo(), false, kSetCur, 0x05, rate, urb),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_HALTED);
}

INSTANTIATE_TEST_SUITE_P(Rows, AudioModel,
                         ::testing::Values(ModelCase{"class", 0xAA03, 16},
                                           ModelCase{"vendor", 0xC0D1, 24}),
                         [](const auto& row) { return std::string(row.param.row); });

// The four-byte buffer is taken by reference for the same reason as above: its size becomes the
// transfer length.
NTSTATUS vendorRequest(PDEVICE_OBJECT pdo, UCHAR (&data)[4], URB& urb)
{
    urb = {};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), USBD_TRANSFER_DIRECTION_IN,
                          0, 0x56, 0, 0, data, nullptr, sizeof(data), nullptr);
    return simusb::call(pdo, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
}

TEST(AudioModels, OnlyTheVendorProtocolModelTakesVendorRequests)
{
    kxsim::World world{12};
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& vendor = bus.plug("vendor");
    kxsim::usb::Port& compliant = bus.plug("class");
    // The buffer starts with nines, so the 0 checked after the first request must have come from
    // the device.
    UCHAR data[4] = {9, 9, 9, 9};
    URB urb;
    EXPECT_EQ(vendorRequest(vendor.pdo(), data, urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, 4u);
    EXPECT_EQ(data[0], 0);
    // The same request on the other model stalls, which shows that the answer depends on the model
    // and not on the bus.
    EXPECT_EQ(vendorRequest(compliant.pdo(), data, urb), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_HALTED);
}

// The MIDI loop takes a packet whole or refuses it until the host has read enough back.
TEST(AudioModels, TheClassModelsMidiLoopRefusesWhatItCannotHoldAndLosesNothing)
{
    using kxsim::devices::Handshake;
    // The device is driven without a bus here, so the handshakes can be seen directly.
    kxsim::devices::Device device(*kxsim::devices::findDeviceRow("class-midi"));
    constexpr uint8_t kOut = kxsim::devices::kClassMidiOutEndpoint;
    constexpr uint8_t kIn = kxsim::devices::kClassMidiInEndpoint;
    std::vector<uint8_t> packet(64);
    size_t sent = 0;
    // A packet counts only once it is accepted, and the body then prepares the next. The first is
    // all zeros, the second all ones and so on, so the fill value tells a packet's place in the
    // order.
    for (; device.takePacket(kOut, 0, packet) == Handshake::Ack; ++sent)
        std::fill(packet.begin(), packet.end(), uint8_t(sent + 1));
    EXPECT_EQ(sent, 4096u / 64);
    // The 65th packet ended the loop and is the only one refused.
    EXPECT_EQ(device.midiLoopRefusals(), 1u);
    std::vector<uint8_t> room(64);
    ASSERT_EQ(device.givePacket(kIn, 0, room).bytes, 64u);
    EXPECT_EQ(room[0], 0) << "the first packet comes back first";
    // Reading 64 bytes made room for one packet, and the refused one is now accepted unchanged, as
    // a host would retry it.
    EXPECT_EQ(device.takePacket(kOut, 0, packet), Handshake::Ack);
    EXPECT_EQ(device.fifo(kIn).bytesLost(), 0u);
}

} // namespace
