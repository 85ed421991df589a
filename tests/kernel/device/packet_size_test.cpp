// The isochronous packet size of a pipe for a rate.
#include <gtest/gtest.h>

#include "tests/kernel/device/device_fixture.h"
#include "tests/kernel/device/sample_descriptors.h"

namespace {

struct PacketCase {
    ULONG rate;
    ULONG bytes;
};

class PacketSize : public ::testing::Test {
protected:
    USBEndpoint& pipeOf(KxDevice& device, UCHAR interface, UCHAR alternate)
    {
        USBInterface* iface = device.getConfiguration(0)->findInterface(interface);
        EXPECT_NE(iface, nullptr);
        USBInterface* alt = iface->getAlternate(alternate);
        EXPECT_NE(alt, nullptr);
        return *alt->getEndpointAt(0);
    }

    kxsim::World world;
};

// Stereo, 24 bits in three bytes, on an endpoint of 600 bytes.
TEST_F(PacketSize, FramesOfOneUsbFrameInTheAlternatesFormat)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    ASSERT_TRUE(parseConfig(*device, ConfigBuilder(2)
                                         .audioControl(0)
                                         .streaming(1, 0, 0)
                                         .streaming(1, 1)
                                         .typeI(2, 24, {44100, 48000})
                                         .isoc(0x01, 600)
                                         .bytes()));
    USBEndpoint& pipe = pipeOf(*device, 1, 1);
    for (PacketCase c :
         {PacketCase{32000, 34 * 6}, PacketCase{44100, 46 * 6}, PacketCase{48000, 50 * 6},
          PacketCase{88200, 90 * 6}, PacketCase{96000, 98 * 6}, PacketCase{192000, 600},
          PacketCase{22050, 0}, PacketCase{0, 0}}) {
        EXPECT_EQ(device->packetBytesForRate(pipe, c.rate), c.bytes) << c.rate;
    }
}

// Its stereo 16-bit output endpoint takes 192 bytes: 48 kHz would need 200. Its mono input at
// 48 kHz needs 100 of the 98 that the endpoint has.
TEST_F(PacketSize, RealDeviceIsCappedAtItsEndpointsSize)
{
    DevicePtr device(new KxDevice(nullptr, nullptr, true));
    KeByteReader reader(kAudioDeviceDevice.data(), ULONG(kAudioDeviceDevice.size()));
    device->setDeviceDescriptor(reader);
    ASSERT_TRUE(parseConfig(*device, kAudioDeviceConfig));
    USBEndpoint& out = pipeOf(*device, 1, 1);
    EXPECT_EQ(device->packetBytesForRate(out, 44100), 184u);
    EXPECT_EQ(device->packetBytesForRate(out, 48000), 192u);
    USBEndpoint& monoIn = pipeOf(*device, 2, 2);
    EXPECT_EQ(device->packetBytesForRate(monoIn, 48000), 98u);
}

} // namespace
