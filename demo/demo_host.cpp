/*
 * Plays the host's side of an ASIO stream: a buffer switch records the time info, compares the
 * inputs with an expected sequence and fills the outputs with a generated signal. The ASIO
 * callbacks carry no pointer to the host, so the constructor claims one of two global slots, and
 * static functions made for that slot forward to the host found there. createBuffers() has to
 * succeed before start(), because a switch uses the channel counts, size and buffer addresses it
 * sets up. mFrames numbers both the checked and the played frames.
 */
#include "demo/demo_host.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace kzx8demo {

namespace {

constexpr int kSlots = 2;
AsioHost* gHosts[kSlots] = {};

uint64_t joined(ASIOSamples samples)
{
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32: hi 1
    // and lo 5 give 4294967301.
    return uint64_t{samples.hi} << 32 | samples.lo;
}

} // namespace

int32_t testSignal(uint64_t frame, uint32_t channel)
{
    uint64_t x = (frame + 17) * 0xD1B54A32D192ED03ull ^ (uint64_t{channel} + 3) * 0x9E3779B9ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    // Sixteen mixed bits are kept, the lowest is set so that the sample cannot be zero, and they
    // move to the top half: 0x1234 becomes 0x1235 and the sample 0x12350000.
    return static_cast<int32_t>(static_cast<uint32_t>((x & 0xFFFF) | 1) << 16);
}

// The plain entry points of the host in one slot.
template <int Slot>
struct HostCallbacks {
    static void bufferSwitch(int32_t index, ASIOBool) { gHosts[Slot]->onSwitch(index, nullptr); }
    static ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool)
    {
        gHosts[Slot]->onSwitch(index, time);
        return time;
    }
    static void sampleRateDidChange(ASIOSampleRate rate) { gHosts[Slot]->onRateChange(rate); }
    static int32_t asioMessage(int32_t selector, int32_t value, void*, double*)
    {
        AsioHost& host = *gHosts[Slot];
        host.onMessage(selector);
        switch (selector) {
        // Here `value` is the selector being asked about. The list has to agree with the cases
        // below, or a driver may hold back a message that the host would answer.
        case kAsioSelectorSupported:
            return value == kAsioResetRequest || value == kAsioResyncRequest ||
                   value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
                   value == kAsioEngineVersion;
        case kAsioEngineVersion:
            return 2;
        case kAsioResetRequest:
            return host.answerReset;
        case kAsioResyncRequest:
        case kAsioLatenciesChanged:
        case kAsioSupportsTimeInfo:
            return 1;
        default:
            return 0;
        }
    }
    static ASIOCallbacks* table()
    {
        // Each slot's instantiation has its own table, and being static it stays valid for as long
        // as a driver may hold its address.
        static ASIOCallbacks callbacks{bufferSwitch, sampleRateDidChange, asioMessage,
                                       bufferSwitchTimeInfo};
        return &callbacks;
    }
};

AsioHost::AsioHost(IASIO* driver) : mDriver(driver), mSlot(-1)
{
    // The loop ends at the first free slot, since mSlot is then no longer negative.
    for (int slot = 0; slot < kSlots && mSlot < 0; ++slot)
        if (!gHosts[slot])
            gHosts[slot] = this, mSlot = slot;
    if (mSlot < 0)
        std::abort(); // more hosts than slots is a fault of the program
}

AsioHost::~AsioHost()
{
    // A callback that came after this would go through a null pointer, so the stream must be
    // stopped first. The driver object is not released here.
    gHosts[mSlot] = nullptr;
}

void AsioHost::expectInputs(SampleSource source, uint32_t checked, int64_t searchBack,
                            int64_t searchAhead, bool loopback)
{
    mLoopback = loopback;
    mSource = std::move(source);
    // readInputs() gathers a frame in an array of kMaxChannels samples, so the count may not
    // exceed that.
    mChecked = std::min<uint32_t>(checked, kMaxChannels);
    mSearchBack = searchBack;
    mSearchAhead = searchAhead;
}

void AsioHost::stallOnce(uint64_t afterFrames, uint32_t milliseconds)
{
    mStallAfter = afterFrames;
    mStallMs = milliseconds;
}

ASIOError AsioHost::createBuffers()
{
    mDriver->getChannels(&mInputs, &mOutputs);
    mInputs = std::clamp(mInputs, 0, kMaxChannels);
    mOutputs = std::clamp(mOutputs, 0, kMaxChannels);
    int32_t minimum = 0, maximum = 0, granularity = 0;
    mDriver->getBufferSize(&minimum, &maximum, &mBufferSize, &granularity);
    mInfos.clear();
    // Inputs come first, and output o sits at mInputs + o, where writeOutputs() looks for it.
    // Channel numbers start again at 0: two inputs and two outputs give in 0, in 1, out 0, out 1.
    for (int32_t i = 0; i < mInputs + mOutputs; ++i) {
        bool input = i < mInputs;
        mInfos.push_back(ASIOBufferInfo{input ? ASIOTrue : ASIOFalse, input ? i : i - mInputs, {}});
    }
    ASIOCallbacks* callbacks = mSlot == 0 ? HostCallbacks<0>::table() : HostCallbacks<1>::table();
    return mDriver->createBuffers(mInfos.data(), int32_t(mInfos.size()), mBufferSize, callbacks);
}

void AsioHost::disposeBuffers()
{
    // The driver lets go of the buffers before the list is cleared, because a switch still running
    // would index mInfos.
    mDriver->disposeBuffers();
    mInfos.clear();
}

// The driver's buffer-switch thread. The host reads the half the driver filled, writes the
// other one, and may stall once.
void AsioHost::onSwitch(int32_t index, const ASIOTime* time)
{
    if (index != 0 && index != 1)
        return;
    noteTime(time);
    readInputs(index);
    writeOutputs(index);
    mFrames += uint64_t(mBufferSize);
    ++mSwitches;
    // mFrames already includes this switch: with afterFrames 1000 and buffers of 256 the stall
    // comes in the fourth switch, at 1024. Clearing the optional keeps it from happening again.
    if (mStallAfter && mFrames >= *mStallAfter) {
        mStallAfter.reset();
        Sleep(mStallMs);
    }
}

void AsioHost::noteTime(const ASIOTime* time)
{
    if (!time)
        return;
    SwitchTime now{joined(time->timeInfo.samplePosition), joined(time->timeInfo.systemTime)};
    // The first time has nothing before it to compare with. After position 512 with buffers of
    // 256, anything but 768 counts as a jump.
    if (!mTimes.empty() && now.samplePosition != mTimes.back().samplePosition + mBufferSize)
        ++mPositionJumps;
    mTimes.push_back(now);
}

void AsioHost::readInputs(int32_t index)
{
    if (!mSource || mChecked == 0)
        return;
    int32_t frame[kMaxChannels] = {};
    for (int32_t f = 0; f < mBufferSize; ++f) {
        for (uint32_t c = 0; c < mChecked && c < uint32_t(mInputs); ++c)
            frame[c] = static_cast<const int32_t*>(mInfos[c].buffers[index])[f];
        checkFrame(mFrames + uint64_t(f), frame);
    }
}

void AsioHost::writeOutputs(int32_t index)
{
    for (int32_t o = 0; o < mOutputs; ++o) {
        auto* samples = static_cast<int32_t*>(mInfos[size_t(mInputs + o)].buffers[index]);
        for (int32_t f = 0; f < mBufferSize; ++f)
            samples[f] = silent ? 0 : testSignal(mFrames + uint64_t(f), uint32_t(o));
    }
}

// Before the first alignment the inputs may still be silent; after it every frame is checked,
// and a frame that does not match is an error that may start a new alignment.
void AsioHost::checkFrame(uint64_t frame, const int32_t* samples)
{
    uint32_t channels = std::min<uint32_t>(mChecked, uint32_t(mInputs));
    // A zero on the first channel is taken as silence, as the test signal has no zero samples;
    // this spares a search for each silent frame. Frames passed over here are not counted as
    // checked.
    if (!mOffset) {
        if (samples[0] == 0 || !align(frame, samples))
            return;
    }
    ++mCheck.framesChecked;
    int64_t source = int64_t(frame) - *mOffset;
    // A negative source frame would wrap to a huge number in the cast below, so it counts as a
    // mismatch without asking the source.
    bool good = source >= 0;
    for (uint32_t c = 0; c < channels && good; ++c)
        good = samples[c] == mSource(uint64_t(source), c);
    if (good)
        return;
    ++mCheck.errors;
    // A search may try mSearchBack + mSearchAhead + 1 source frames, so it is made just at the
    // start of a buffer: with buffers of 256, a mismatch from frame 1000 on is searched at 1024.
    // If nothing matches, the old offset stays and mismatches go on counting.
    if (frame % uint64_t(mBufferSize) == 0)
        align(frame, samples);
}

bool AsioHost::align(uint64_t frame, const int32_t* samples)
{
    uint32_t channels = std::min<uint32_t>(mChecked, uint32_t(mInputs));
    int64_t first = std::max<int64_t>(0, int64_t(frame) - mSearchBack);
    // Candidates run from the oldest source frame upwards and the first match wins, which is the
    // largest offset that fits. For frame 1000 with 600 back and 0 ahead, k runs from 400 to 1000,
    // and a match at 488 gives offset 512.
    for (int64_t k = first; k <= int64_t(frame) + mSearchAhead; ++k) {
        bool match = true;
        for (uint32_t c = 0; c < channels && match; ++c)
            match = samples[c] == mSource(uint64_t(k), c);
        if (match) {
            mOffset = int64_t(frame) - k;
            // The set drops repeats, so a second entry means that the round trip has changed.
            mCheck.offsets.insert(*mOffset);
            return true;
        }
    }
    return false;
}

} // namespace kzx8demo
