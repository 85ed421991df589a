// Stream start: the engine's counters and rings are reset, the clients told, and the processing
// mode chosen from the data pipes that the configuration opened. PASSIVE_LEVEL, under the device
// mutex; the primed requests may complete on other processors before the start returns.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/kx_device_file.h"
#include "shared/notifications.h"

namespace {

constexpr UsbId kCallbackBasedProducts[] = {{0x133E, 0x0815}, {0x133E, 0x0816}};
constexpr UsbId kChannelSelectorProduct{0x041E, 0x3020};
constexpr ULONG kPrimeLead = 4;
constexpr ULONG kPrimedFeedback = 9;
constexpr ULONG kPrimedIn = 9;
constexpr ULONG kPrimedOut = 3;
constexpr ULONG kPeakTableBytes = 256;
constexpr ULONG kBulkFramesPerRequest = 2;
constexpr ULONG kDefaultFramesAhead = 10;
constexpr ULONG kDefaultBulkOutBlocksPerSecond = 4410;
constexpr USHORT kChannelSelectorIndex = 0x1F00;
constexpr ULONG kSelectorTries = 5;
constexpr UCHAR kUacSetCur = 0x01;

} // namespace

void KxDevice::startStream()
{
    DbgPrint("USB: start stream\n");
    if (!mpDriverSM)
        return;
    mpDriverSM->inputRing().clearRing();
    RtlZeroMemory(mPeaks, kPeakTableBytes);
    mbStreamingSuspended = false;
    if (!mpDMAAudioInBuffer) {
        DbgPrint("mpDMAAudioInBuffer is NULL\n");
        return;
    }
    resetEngineForStart();
    announceStreamStart();
    mbStreamStarting = TRUE;
    mBulkOutBlocksPerSecond = kDefaultBulkOutBlocksPerSecond;
    mInPool.resetAll();
    mOutPool.resetAll();
    mFeedbackPool.resetAll();
    mKeepAlivePool.resetAll();
    mbCallbackBasedProcessing = FALSE;
    startProcessingMode();
    ULONG rate = mSettings.format.Frequency;
    mBulkOutBlocksPerSecond =
        mRtsBulkOutFramesPerBlock ? rate / mRtsBulkOutFramesPerBlock : rate / 10;
}

// Every client must be attached again to the new stream.
void KxDevice::resetEngineForStart()
{
    for (LONG i = 0; i < mRtsFiles.count(); ++i) {
        KxDeviceFile* file = static_cast<KxDeviceFile*>(mRtsFiles.at(i));
        if (file && file->isReady())
            file->setReady(false);
    }
    mSmallestBufferSize = kSmallestBufferDefault;
    mFramesPerRequest = kRtsFramesPerRequestDefault;
    mFramesAhead = kDefaultFramesAhead;
    // The attached clients' buffers set the pace from the first request on. Set only once a
    // client is served, the IN requests primed at the default size would go on waking the
    // real-time thread every 5 ms while the horizon already followed the client's smaller buffer,
    // and frames due before the next wake would be rendered after the device had played them.
    ULONG smallest = smallestAttachedTrigger();
    if (smallest < kSmallestBufferDefault)
        rtsPaceForSmallestBuffer(smallest);
    mRtsLastFrame = 0;
    mRtsOutFramePos = 0;
    mLastBulkOutFrame = 0;
    mLastBulkOutSequence = 0;
    const StreamFormat& format = mSettings.format;
    mpDriverSM->mInputShape = mpDriverSM->inputRing().init(format.InChannels, format.Frequency);
    mbAttachPending = true;
    mBulkInSequence = mBulkOutSequence = 1;
    mInSequence = mOutSequence = mFeedbackSequence = mKeepAliveSequence = 1;
}

void KxDevice::announceStreamStart()
{
    stcNotify(KXNOTIFY_STREAM_STARTED, mSettings.format.Frequency);
    deviceSettingsCalcLatency(mSettings, mDeviceSpecific);
    for (LONG i = 0; i < mRtsFiles.count(); ++i) {
        KxDeviceFile* file = static_cast<KxDeviceFile*>(mRtsFiles.at(i));
        if (file)
            file->resetStream();
    }
}

void KxDevice::startProcessingMode()
{
    bool isocIn = m_pcInPipeIsoc != nullptr;
    bool isocOut = m_pcOutPipe != nullptr;
    if (isocIn && m_pcOutPipeBulk) {
        mFramesPerRequest = kBulkFramesPerRequest;
        startBulkStreaming();
        primeIsochronous(false);
        startWzPipes();
    } else if (isocIn && isocOut) {
        startIsocInIsocOut();
    } else if (isocIn) {
        DbgPrint("PROCESSING ISOC IN");
        primeIsochronous(false);
        startWzPipes();
        mThreadBank.setRtsFunc(&KxDevice::rtsServiceIsocIn);
    } else if (isocOut && m_pcInPipeBulk) {
        DbgPrint("MIXED PROCESSING ISOC OUT and BULK IN");
        startBulkStreaming();
        primeIsochronous(false);
        startWzPipes();
        mThreadBank.setRtsFunc(&KxDevice::rtsServiceIsocOutBulkIn);
    } else if (isocOut) {
        DbgPrint("PROCESSING ISOC OUT");
        primeIsochronous(true);
        startWzPipes();
    } else if (m_pcInPipeBulk || m_pcOutPipeBulk) {
        DbgPrint("PROCESSING rtsServiceBulkOutBulkIn");
        mFramesPerRequest = kBulkFramesPerRequest;
        startBulkStreaming();
        startWzPipes();
        mThreadBank.setRtsFunc(&KxDevice::rtsServiceBulkOutBulkIn);
    }
}

// The callback-based products run the whole stream in the completion routines.
void KxDevice::startIsocInIsocOut()
{
    DbgPrint("PROCESSING ISOC IN + ISOC OUT");
    mbCallbackBasedProcessing = listContains(kCallbackBasedProducts, usbId());
    if (mbCallbackBasedProcessing)
        mThreadBank.disableThreadFunc();
    primeIsochronous(false);
    startWzPipes();
    if (mbCallbackBasedProcessing)
        DbgPrint("switch to callback based processing");
    else
        mThreadBank.setRtsFunc(&KxDevice::rtsServiceIsocInIsocOut);
}

void KxDevice::primeIsochronous(bool pure)
{
    ULONG frame = m_cKernelDevice->getCurrentFrameNumber();
    if (frame == 0xFFFFFFFF)
        return;
    mNextFrameIn = mNextFrameOut = mNextFrameFeedback = frame + kPrimeLead;
    mbRestartPosted = false;
    if (!m_pcInPipeIsoc && !m_pcOutPipe)
        return;
    m_bStreamingStarted = true;
    mIsocErrorCounts[0] = 0;
    mIsocErrorCounts[1] = 0;
    for (ULONG i = 0; i < kPrimedFeedback; ++i)
        requestIOFeedback();
    for (ULONG i = 0; m_pcInPipeIsoc && i < kPrimedIn; ++i)
        requestIsocIn();
    for (ULONG i = 0; m_pcOutPipe && i < kPrimedOut; ++i) {
        if (pure)
            requestIsocOut_Pure();
        else if (mbCallbackBasedProcessing)
            requestIsocOut_CallbackBased();
        else
            requestIsocOut();
    }
}

void KxDevice::startWzPipes()
{
    if (usbId() == kChannelSelectorProduct && mpInterfaceAC) {
        UCHAR selector = mSettings.format.OutChannels == 8 ? 2 : 1;
        ULONG length = sizeof(selector);
        m_cKernelDevice->deviceRequest(KX_REQUEST_OUT, KX_REQUEST_CLASS, KX_RECIPIENT_INTERFACE,
                                       kUacSetCur, 0, kChannelSelectorIndex, &selector, length,
                                       false, kSelectorTries, false);
    }
    mWz.start();
}

void KxDevice::stopWzPipes()
{
    mWz.stop();
}
