// The rendering of a whole OUT request before it is submitted, as the pure and callback-based
// modes do it, at the edges of its sizes.
#include "kernel/device/kx_device.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

namespace {

constexpr char kZeroFrameSizeLine[] =
    "KxDevice::rtsProcessIsocOutDirect numAudioFramesProcessed is 0";

// Only a layout without a frame size is reported; a request too short for one frame just
// renders nothing.
TEST(IsocRenderDirect, OnlyAZeroFrameSizeIsLogged)
{
    struct Case {
        ULONG outBits;
        ULONG bytes;
        bool logged;
    } cases[] = {
        {24, 0, false}, {24, 5, false}, {18, 96, true}, // no bytes per sample
    };
    for (const Case& c : cases) {
        kxsim::World world{29};
        KxDevice* device = new KxDevice(nullptr, nullptr, true);
        *device->currentFormat() = {48000, 2, 2, 24, c.outBits, 0};
        device->buildSampleLayouts();
        ULONG rendered = 99;
        device->rtsProcessIsocOutDirect(nullptr, &rendered, c.bytes);
        EXPECT_EQ(rendered, 0u);
        EXPECT_EQ(world.logContains(kZeroFrameSizeLine), c.logged)
            << c.outBits << " bits, " << c.bytes << " bytes";
        delete device;
    }
}

} // namespace
