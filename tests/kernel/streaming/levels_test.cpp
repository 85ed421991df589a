// The level requests' count of attached level clients, as the debug output shows it.
#include "kernel/device/kx_device.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test gets a fresh simulated world and a bare device, calls the device directly, and checks
// either the world's log or the buffers the device fills.
class Levels : public ::testing::Test {
protected:
    kxsim::World world{21};
    KxDevice* device = new KxDevice(nullptr, nullptr, true);
    // The destructor body runs before the members are destroyed, so the device goes while the
    // world still exists.
    ~Levels() override { delete device; }
};

TEST_F(Levels, DetachBelowZeroIsLoggedAndHeldAtZero)
{
    device->onLevelinfoExAttach(1);
    device->onLevelinfoExDetach(1);
    EXPECT_FALSE(world.logContains("onLevelinfoExDetach"));
    device->onLevelinfoExDetach(0); // nothing for values below 1
    EXPECT_FALSE(world.logContains("onLevelinfoExDetach"));
    device->onLevelinfoExDetach(1);
    EXPECT_TRUE(world.logContains("KxDevice::onLevelinfoExDetach mLevelInfoExCount is -1"));
    world.clearLog();
    device->onLevelinfoExAttach(-3); // ignored
    // The same -1 shows that the count went back to 0 after the first underflow; had it stayed at
    // -1, this detach would log -2.
    device->onLevelinfoExDetach(1);
    EXPECT_TRUE(world.logContains("KxDevice::onLevelinfoExDetach mLevelInfoExCount is -1"));
}

TEST_F(Levels, PeaksReadWithoutLevelClientsAreZero)
{
    UCHAR bytes[64];
    // The non-zero fill makes the zeros below prove that the call wrote all 64 entries.
    std::memset(bytes, 0xAA, sizeof(bytes));
    device->getPeakLevels(bytes);
    LONG values[64];
    std::memset(values, 0xAA, sizeof(values));
    device->getLevelInfoEx(values);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(bytes[i], 0);
        EXPECT_EQ(values[i], 0);
    }
}

} // namespace
