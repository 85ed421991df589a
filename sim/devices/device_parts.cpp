#include "sim/devices/device_parts.h"

#include <algorithm>

namespace kxsim::devices {

size_t PacketFifo::push(std::span<const uint8_t> data)
{
    size_t taken = std::min(data.size(), mCapacity - mBytes.size());
    mBytes.insert(mBytes.end(), data.begin(), data.begin() + taken);
    if (taken < data.size()) {
        ++mOverruns;
        mBytesLost += data.size() - taken;
    }
    return taken;
}

size_t PacketFifo::pop(std::span<uint8_t> room)
{
    size_t given = std::min(room.size(), mBytes.size());
    std::copy_n(mBytes.begin(), given, room.begin());
    mBytes.erase(mBytes.begin(), mBytes.begin() + given);
    if (given < room.size())
        ++mUnderruns;
    return given;
}

void DeviceClock::advanceFrame()
{
    constexpr double kFramesPerSecond = 1000;
    double exact = mRate * (1 + mPpm / 1e6) / kFramesPerSecond + mFraction;
    mSamplesThisFrame = static_cast<uint32_t>(exact);
    mFraction = exact - mSamplesThisFrame;
    mSamplesSoFar += mSamplesThisFrame;
}

} // namespace kxsim::devices
