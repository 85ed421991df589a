// Decoded input on its way to the kernel's input ring: channel routing, the phono filters and
// the input peaks. Real-time thread, or the IN completion of the callback-based mode.
#include "kernel/convert/fpu_scope.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"

namespace {

constexpr ULONG kPeakInputChannels = 32;
constexpr ULONG kSecondFilterFirstChannel = 2;

LONG magnitude(int32_t sample)
{
    return sample == INT32_MIN ? INT32_MAX : (sample < 0 ? -sample : sample);
}

void runFilter(TgQuadPoleFilterFunction filter, TgQuadPoleFilterData& record, int32_t* samples,
               ULONG count)
{
    record.input = samples;
    record.output = samples;
    record.count = static_cast<int32_t>(count);
    filter(&record);
}

} // namespace

void KxDevice::collectInputPeaks(const int32_t* samples, ULONG frames, ULONG channels)
{
    if (mLevelInfoExCount <= 0) {
        return;
    }
    ULONG counted = channels < kPeakInputChannels ? channels : kPeakInputChannels;
    for (ULONG frame = 0; frame < frames; ++frame) {
        for (ULONG c = 0; c < counted; ++c) {
            LONG value = magnitude(samples[frame * channels + c]);
            if (value > mPeaks[c]) {
                mPeaks[c] = value;
            }
        }
    }
}

// The samples hold frames of the stream's input channels. While a format change is under way the
// input ring can be set up for another width than the stream's layout: the buffer then holds
// frames of the ring's width, and routing, filters or peaks walked at the stream's width would
// reach beyond them, so the ring only advances.
void KxDevice::rtsDeliverInput(AudioSM* inputRing, int32_t* samples, ULONG frames)
{
    const ULONG channels = mDevIOIn.mSwChannels;
    const ULONG count = frames * channels;
    if (mpDriverSM && mpDriverSM->inputShape().channels != channels) {
        if (inputRing) {
            inputRing->write(mpDriverSM->inputShape(), nullptr, frames, 0);
        }
        return;
    }
    if (mRoutingIn.mode) {
        mRoutingIn.channels = channels;
        mRoutingIn.frames = frames;
        mRoutingIn.buffer = samples;
        mRoutingIn.apply();
    }
    FpuScope fpu;
    TgQuadPoleFilterFunction filter1 = mInputFilter1.load();
    TgQuadPoleFilterFunction filter2 = mInputFilter2.load();
    if (filter1 && channels >= kSecondFilterFirstChannel) {
        fpu.enter();
        runFilter(filter1, mRiaaFilter[0], samples, count);
    }
    // The second pair's frames end two samples later, so it needs at least four channels.
    if (filter2 && channels >= 2 * kSecondFilterFirstChannel) {
        fpu.enter();
        runFilter(filter2, mRiaaFilter[1], samples + kSecondFilterFirstChannel, count);
    }
    collectInputPeaks(samples, frames, channels);
    if (!inputRing || !mpDriverSM) {
        return;
    }
    inputRing->write(mpDriverSM->inputShape(), samples, frames, 0);
}
