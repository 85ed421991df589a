// The host's double buffers and the buffer switches made on the device's buffer-switch thread.
#include "asio/driver/asio_driver.h"

#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"

namespace {

constexpr uint32_t kBuffersPerCall = 3;
constexpr int kOutputWaitSleeps = 100;
constexpr int32_t kMaxActiveChannels = 32;

} // namespace

bool KxAsioDriver::storeChannel(ASIOBufferInfo& info, int32_t inputs, int32_t outputs)
{
    bool input = info.isInput != ASIOFalse;
    int32_t limit = input ? inputs : outputs;
    info.buffers[0] = info.buffers[1] = nullptr;
    if (info.channelNum >= limit)
        return true;
    int32_t& count = input ? mActiveInputCount : mActiveOutputCount;
    // Checked before anything is stored: no host can write past the active lists.
    if (count >= limit || count >= kMaxActiveChannels)
        return false;
    (input ? mActiveInputs : mActiveOutputs)[count++] = info.channelNum;
    // The padding input of an odd count reads channel 0; the padding output writes into the
    // spare buffer, so that it never overwrites a channel that is played.
    KxChannelBuffers& set = input ? mInputs : mOutputs;
    for (uint32_t half = 0; half < 2; ++half)
        info.buffers[half] = set.channelBuffer(half, uint32_t(info.channelNum), input);
    return true;
}

ASIOError ASIO_METHOD KxAsioDriver::createBuffers(ASIOBufferInfo* infos, int32_t count,
                                                  int32_t bufferSize, ASIOCallbacks* callbacks)
{
    mHostActive = true;
    int32_t inputs = 0, outputs = 0;
    if (ASIOError error = getChannels(&inputs, &outputs); error != ASE_OK)
        return error;
    mActiveInputCount = mActiveOutputCount = 0;
    int32_t minimum = 0, maximum = 0;
    getBufferSize(&minimum, &maximum, nullptr, nullptr);
    if (!infos || count < 0 || !callbacks || bufferSize < minimum || bufferSize > maximum)
        return ASE_InvalidParameter;
    mSettings.BufferSize = static_cast<uint32_t>(bufferSize);
    if (KxWinDevice* device = currentDevice())
        device->setCurrentFormat(mSettings);
    uint32_t outChannels = mSettings.format.OutChannels ? mSettings.format.OutChannels : 2;
    mInputs.allocate(mSettings.format.InChannels, mSettings.BufferSize, true);
    mOutputs.allocate(outChannels, mSettings.BufferSize, true);
    for (int32_t i = 0; i < count; ++i) {
        if (infos[i].channelNum < 0 || !storeChannel(infos[i], inputs, outputs)) {
            disposeBuffers();
            return ASE_InvalidParameter;
        }
    }
    mTimeInfo = false;
    mCallbacks = callbacks;
    mLastReportedRate = mSettings.format.Frequency;
    if (callbacks->asioMessage &&
        callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0)
        mTimeInfo = true;
    updateLatencies(true);
    resetClock();
    return ASE_OK;
}

void KxAsioDriver::processAvailableBuffers(uint32_t framesAvailable)
{
    KxWinDevice* device = currentDevice();
    if (!device)
        return;
    mSettings.bufferCount = kBuffersPerCall;
    uint32_t bufferSize = mSettings.BufferSize;
    if (bufferSize == 0)
        return;
    uint32_t done = 0;
    uint32_t frames = framesAvailable;
    while (done < kBuffersPerCall) {
        if (frames < bufferSize) {
            frames = device->availableFrames();
            if (frames < bufferSize)
                return;
        }
        processBuffer(device);
        ++done;
        frames -= bufferSize;
    }
}

// Buffer-switch thread: the only wait here, at most 100 ms for a host's outputReady.
void KxAsioDriver::waitForOutputs()
{
    for (int i = 0; i < kOutputWaitSleeps && !mOutputsReady; ++i)
        Sleep(1);
}

void KxAsioDriver::callHost(uint32_t half)
{
    ASIOCallbacks* callbacks = mCallbacks;
    if (mTimeInfo && callbacks && callbacks->bufferSwitchTimeInfo) {
        ASIOTime time;
        mClock.fillTime(time, mLastReportedRate);
        callbacks->bufferSwitchTimeInfo(&time, int32_t(half), ASIOTrue);
    } else if (KxPrivateCallback callback = mPrivateCallback) {
        callback(mPrivateUserValue, int32_t(half), ASIOTrue);
    } else if (callbacks && callbacks->bufferSwitch) {
        callbacks->bufferSwitch(int32_t(half), ASIOTrue);
    }
}

void KxAsioDriver::processBuffer(KxWinDevice* device)
{
    if (!mRunning || (!mCallbacks && !mPrivateCallback) || !device)
        return;
    mClock.advance();
    if (mOutputReadyMode && !mOutputsReady)
        waitForOutputs();
    mOutputsReady = false;
    uint32_t half = mBufferIndex;
    device->readInputs(mInputs, half);
    callHost(half);
    if (!mOutputReadyMode)
        mOutputsReady = true;
    if (mOutputsReady)
        device->writeOutputs(mOutputs, half, mSettings.totalLatency);
    mBufferIndex = 1 - half;
}

// A second call inside one buffer switch shows a host that means it: from then on only the
// buffers it declared ready are written.
ASIOError ASIO_METHOD KxAsioDriver::outputReady()
{
    if (mOutputReadyMode) {
        mOutputsReady = true;
        return ASE_OK;
    }
    if (mOutputsReady || !mOutputReadyCalled) {
        mOutputReadyCalled = true;
        mOutputsReady = true;
        return ASE_NotPresent;
    }
    mOutputsReady = true;
    mOutputReadyMode = true;
    return ASE_OK;
}
