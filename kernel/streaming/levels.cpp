// The per-channel peak levels that clients read and reset. The requests run in the dispatch
// routine without a lock against the real-time side that collects the peaks: a peak collected
// while a request clears the table may survive or be lost.
#include "kernel/device/kx_device.h"

namespace {

constexpr int kPeakByteShift = 24;

} // namespace

void KxDevice::onLevelinfoExAttach(LONG count)
{
    if (count > 0) {
        mLevelInfoExCount += count;
    }
}

void KxDevice::onLevelinfoExDetach(LONG count)
{
    if (count < 1) {
        return;
    }
    mLevelInfoExCount -= count;
    if (mLevelInfoExCount < 0) {
        DbgPrint("KxDevice::onLevelinfoExDetach mLevelInfoExCount is %d\n", mLevelInfoExCount);
        mLevelInfoExCount = 0;
    }
}

// 32 input channels, then 32 output channels, one byte each.
void KxDevice::getPeakLevels(UCHAR* levels)
{
    for (ULONG i = 0; i < kPeakChannels; ++i) {
        levels[i] = static_cast<UCHAR>(mPeaks[i] >> kPeakByteShift);
    }
    RtlZeroMemory(mPeaks, sizeof(mPeaks));
}

void KxDevice::getLevelInfoEx(LONG* levels)
{
    RtlCopyMemory(levels, mPeaks, sizeof(mPeaks));
    RtlZeroMemory(mPeaks, sizeof(mPeaks));
}
