// Decoded input on its way into the kernel's input ring: the routing, the peaks and the ring write
// work on the frames that the ring holds, never beyond the decoded samples.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr ULONG kRate = 48000;
constexpr ULONG kFrames = 10;
constexpr int32_t kSample = 0x11111100;

class InputDelivery : public ::testing::Test {
protected:
    kxsim::World world{23};
    KxDriverSM* block = KxDriverSM::create();
    KxDevice* device = new KxDevice(block, nullptr, true);

    ~InputDelivery() override
    {
        delete device;
        KxDriverSM::term(block);
    }

    // The stream's layout with `streamChannels` inputs, a ring set up for `ringChannels`, a
    // level client and a routing that silences every input.
    void prepare(ULONG streamChannels, ULONG ringChannels)
    {
        *device->currentFormat() = {kRate, streamChannels, 2, 24, 24, 0};
        device->buildSampleLayouts();
        block->mInputShape = block->inputRing().init(ringChannels, kRate);
        device->onLevelinfoExAttach(1);
        device->routingIn().mode = 2;
        for (int32_t& mask : device->routingIn().masks)
            mask = 0;
    }

    LONG inputPeak(ULONG channel)
    {
        LONG levels[64];
        device->getLevelInfoEx(levels);
        return levels[channel];
    }
};

// A format change under way: the decoder filled frames of the ring's two channels while the
// stream's layout still says eight. Nothing past the decoded frames is read or written.
TEST_F(InputDelivery, FramesOfAnotherWidthThanTheStreamsOnlyAdvanceTheRing)
{
    prepare(8, 2);
    std::vector<int32_t> samples(kFrames * 8, kSample);
    device->rtsDeliverInput(&block->inputRing(), samples.data(), kFrames);
    for (size_t i = kFrames * 2; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], kSample) << "sample " << i << " lies beyond the decoded frames";
    EXPECT_EQ(block->inputRing().loadWritePosition(), kFrames);
    EXPECT_EQ(inputPeak(0), 0);
}

TEST_F(InputDelivery, FramesOfTheStreamsWidthAreRoutedMeasuredAndWritten)
{
    prepare(2, 2);
    device->routingIn().masks[1] = -1;
    std::vector<int32_t> samples(kFrames * 2, kSample);
    device->rtsDeliverInput(&block->inputRing(), samples.data(), kFrames);
    EXPECT_EQ(block->inputRing().loadWritePosition(), kFrames);
    EXPECT_EQ(block->inputRing().mSamples[0], 0);
    EXPECT_EQ(block->inputRing().mSamples[2 * kFrames - 1], kSample);
    EXPECT_EQ(inputPeak(1), kSample);
}

} // namespace
