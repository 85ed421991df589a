// The device object's life: what construction sets up, what destruction stores, and the waits
// and allocations it makes.
#include <gtest/gtest.h>

#include <string>

#include "tests/kernel/device/device_fixture.h"
#include "tests/support/device.h"

namespace {

const std::string kService =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";
const std::string kParameters = kService + "\\Parameters";

class KxDeviceLife : public ::testing::Test {
protected:
    KxDeviceLife() { world.registry().createKey(kService); }
    kxsim::World world;
};

TEST_F(KxDeviceLife, ConstructionSetsUpStereoSixteenBitLayouts)
{
    DevicePtr device(new KxDevice(nullptr, nullptr, false));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(loggedLine(world, "DevIO::initHardware sw_channels:2 hw_channels:2 hw_bits:16"));
    EXPECT_EQ(device->devIOIn().mBytesPerFrame, 4u);
    EXPECT_EQ(device->devIOOut().mFramesPer64K, 32768u);
    EXPECT_NE(device->getDeviceInfo(), nullptr);
    EXPECT_NE(device->openFiles(), nullptr);
    EXPECT_EQ(device->openFiles()->count(), 0);
    // The output matrix passes each channel to itself.
    const MixerMatrix& matrix = device->mixerMatrix();
    EXPECT_EQ(matrix.mRows[3][3].mNumerator, 1);
    EXPECT_EQ(matrix.mRows[3][4].mNumerator, 0);
    EXPECT_EQ(matrix.mRows[3][4].mDenominator, 1);
}

// Only the low byte counts; the byte goes back to the registry when the object goes.
TEST_F(KxDeviceLife, CPLDByteComesFromTheRegistryAndGoesBack)
{
    world.registry().setDword(kService, "RyoCPLDByte", 0x1FF);
    {
        DevicePtr device(new KxDevice(nullptr, nullptr, false));
        EXPECT_EQ(device->getCPLDByte(), 0xFF);
        world.registry().setDword(kService, "RyoCPLDByte", 7);
    }
    EXPECT_EQ(world.registry().dword(kService, "RyoCPLDByte"), 0xFFu);
}

// A device removed before any start never had its settings set up: nothing may overwrite the
// stored ones.
TEST_F(KxDeviceLife, RemovalBeforeAStartStoresNoSettings)
{
    world.registry().createKey(kParameters);
    world.registry().setDword(kParameters, "Frequency", 96000);
    {
        DevicePtr device(new KxDevice(nullptr, nullptr, false));
    }
    EXPECT_EQ(world.registry().dword(kParameters, "Frequency"), 96000u);
    EXPECT_FALSE(world.registry().dword(kParameters, "InChannels").has_value());
}

TEST_F(KxDeviceLife, SettingsAreStoredOnceAStartSetThemUp)
{
    {
        DevicePtr device = makeDevice(0x1234, 0x0001);
        device->currentFormat()->Frequency = 48000;
    }
    EXPECT_EQ(world.registry().dword(kParameters, "Frequency"), 48000u);
    EXPECT_FALSE(world.registry().exists(kParameters + "\\_1234_1"));
}

// Each allocation of the construction, failed in turn, gives no object or one that goes away
// cleanly; the world's end checks find nothing left.
TEST_F(KxDeviceLife, EachFailedAllocationLeavesNothingBehind)
{
    for (unsigned n = 1; n <= 8; ++n) {
        world.failAllocation(n);
        DevicePtr device(new KxDevice(nullptr, nullptr, false));
    }
}

TEST_F(KxDeviceLife, SleepLetsVirtualTimePass)
{
    DevicePtr device(new KxDevice(nullptr, nullptr, false));
    int64_t before = world.now();
    device->sleep(20);
    EXPECT_GE(world.now() - before, 20 * 10000);
}

} // namespace
