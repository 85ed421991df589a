// Building the isochronous data requests and the chain from one completion to the next. Every
// builder advances its next frame by the frames of the request even when no slot was free or the
// submit failed: a lost request leaves a gap in the stream, never a shift. In each mode only one
// context (the real-time thread or the completion routines) builds the requests of a direction.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_work_thread.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {
constexpr ULONG kNoFrame = 0xFFFFFFFF;
constexpr ULONG kLateLead = 4;

// Frame numbers are compared across the 32-bit wrap.
bool frameBefore(ULONG a, ULONG b)
{
    return static_cast<LONG>(a - b) < 0;
}

void logLate(const char* format, ULONG current, ULONG next)
{
    LONG difference = static_cast<LONG>(current - next);
    DbgPrint(format, current, difference, next, difference + 2);
}
} // namespace

// At every Plug and Play start, with the lower device's stack size + 1. The slots of a repeated
// start are kept; answers false when any slot could not be had.
bool KxDevice::initIsocPoolsForStream(CCHAR stackSize)
{
    bool highSpeed = isBusHighSpeed();
    bool all = mInPool.allocate(highSpeed, stackSize);
    all = mOutPool.allocate(highSpeed, stackSize) && all;
    all = mFeedbackPool.allocate(highSpeed, stackSize) && all;
    return mKeepAlivePool.allocate(highSpeed, stackSize) && all;
}

// A request that never reached the stack leaves its slot free again at once.
void KxDevice::dropUnsentRequest(KxIsocRB* slot)
{
    slot->markProcessed();
    slot->release();
}

bool KxDevice::canBuildRequests() const
{
    return m_bStreamingStarted && !mbStreamingSuspended;
}

ULONG KxDevice::packetsForFrames(ULONG frames) const
{
    return isBusHighSpeed() ? frames * kMicroframesPerFrame : frames;
}

bool KxDevice::isBusHighSpeed() const
{
    return m_cKernelDevice && m_cKernelDevice->isHighSpeed();
}

void KxDevice::requestIsocIn()
{
    if (!canBuildRequests())
        return;
    if (!m_pcInPipeIsoc) {
        DbgPrint("requestIsocIn m_pcInPipeIsoc is NULL\n");
        return;
    }
    ULONG frames = mFramesPerRequest;
    KxIsocRB* slot = mInPool.reserveIn(mInSequence, mNextFrameIn, packetsForFrames(frames), frames);
    if (!slot)
        DbgPrint("KxDevice::requestIsocIn() no free-irp found\n");
    ++mInSequence;
    if (slot) {
        UCHAR packets = static_cast<UCHAR>(packetsForFrames(frames));
        if (m_cKernelDevice->submitIsocIn(slot, mNextFrameIn, packets, m_pcInPipeIsoc))
            slot->mbDone = FALSE;
        else
            dropUnsentRequest(slot);
    }
    mNextFrameIn += frames;
}

// Reserves an OUT slot and takes its packet sizes from the frame pattern; null without one.
KxIsocRB* KxDevice::reserveOutRequest(ULONG frames, const char* noSlotText, ULONG* bytes)
{
    KxIsocRB* slot = mOutPool.reserve(mOutSequence, mNextFrameOut, frames);
    if (!slot)
        DbgPrint(noSlotText);
    ++mOutSequence;
    if (!slot)
        return nullptr;
    ULONG packets = packetsForFrames(frames);
    ULONG sum = 0;
    for (ULONG i = 0; i < packets && i < kIsocOutPacketSizes; ++i) {
        KxOutFrame next = mFramePattern.nextFrame();
        mPacketSizes[i] = static_cast<LONG>(next.mFrames * next.mBytesPerFrame);
        sum += static_cast<ULONG>(mPacketSizes[i]);
    }
    *bytes = sum;
    return slot;
}

void KxDevice::requestIsocOut()
{
    if (!canBuildRequests())
        return;
    if (!m_pcOutPipe) {
        DbgPrint("requestIsocOut m_pcOutPipe is NULL\n");
        return;
    }
    ULONG bytes = 0;
    KxIsocRB* slot = reserveOutRequest(kIsocFramesPerRequest,
                                       "KxDevice::requestIsocOut() no free-irp found\n", &bytes);
    if (slot) {
        UCHAR packets = static_cast<UCHAR>(packetsForFrames(kIsocFramesPerRequest));
        if (m_cKernelDevice->submitIsocOut(slot, mNextFrameOut, packets, mPacketSizes, m_pcOutPipe))
            slot->mbDone = FALSE;
        else
            dropUnsentRequest(slot);
    }
    mNextFrameOut += kIsocFramesPerRequest;
}

// In the previous pure OUT completion: the pass renders this request's buffer before it leaves.
void KxDevice::requestIsocOut_Pure()
{
    if (!canBuildRequests())
        return;
    if (!m_pcOutPipe) {
        DbgPrint("requestIsocOut_Pure m_pcOutPipe is NULL\n");
        return;
    }
    ULONG frames = mFramesPerRequest;
    ULONG bytes = 0;
    KxIsocRB* slot =
        reserveOutRequest(frames, "KxDevice::requestIsocOut_Pure() no free-irp found\n", &bytes);
    if (slot) {
        rtsServiceIsocOutPure(slot, bytes);
        UCHAR packets = static_cast<UCHAR>(packetsForFrames(frames));
        if (m_cKernelDevice->submitIsocOut_Pure(slot, mNextFrameOut, packets, mPacketSizes,
                                                m_pcOutPipe))
            slot->mbDone = FALSE;
        else
            dropUnsentRequest(slot);
    }
    mNextFrameOut += frames;
}

void KxDevice::requestIsocOut_CallbackBased()
{
    if (!canBuildRequests())
        return;
    if (!m_pcOutPipe) {
        DbgPrint("requestIsocOut_CallbackBased m_pcOutPipe is NULL\n");
        return;
    }
    ULONG frames = mFramesPerRequest;
    ULONG bytes = 0;
    KxIsocRB* slot = reserveOutRequest(
        frames, "KxDevice::requestIsocOut_CallbackBased() no free-irp found\n", &bytes);
    if (slot) {
        ULONG rendered = 0;
        rtsProcessIsocOutDirect(slot, &rendered, bytes);
        UCHAR packets = static_cast<UCHAR>(packetsForFrames(frames));
        if (m_cKernelDevice->submitIsocOut_CallbackBased(slot, mNextFrameOut, packets, mPacketSizes,
                                                         m_pcOutPipe))
            slot->mbDone = FALSE;
        else
            dropUnsentRequest(slot);
    }
    mNextFrameOut += frames;
}

// The current frame, or kNoFrame when no request may be scheduled now.
ULONG KxDevice::frameForNextTransaction()
{
    if (!canBuildRequests() || mbDeviceHardwareFailure)
        return kNoFrame;
    return m_cKernelDevice->getCurrentFrameNumber();
}

void KxDevice::initNextTransactionIn()
{
    ULONG current = frameForNextTransaction();
    if (current == kNoFrame)
        return;
    if (frameBefore(current, mNextFrameIn)) {
        requestIsocIn();
        return;
    }
    logLate("initNextTransactionIn to late current:%d diff:%d NTF:%d lostFrames:%d\n", current,
            mNextFrameIn);
    mNextFrameIn += kLateLead;
    // Every IN request in flight comes back late after one stall; one restart mends them all.
    if (!mbRestartPosted) {
        mbRestartPosted = true;
        m_cKernelDevice->postWork(WORK_RESTART_STREAM);
    }
}

void KxDevice::initNextTransactionOut()
{
    ULONG current = frameForNextTransaction();
    if (current == kNoFrame)
        return;
    if (!frameBefore(current, mNextFrameOut)) {
        logLate("initNextTransactionOut to late current:%d diff:%d NTF:%d lostFrames:%d\n", current,
                mNextFrameOut);
        mNextFrameOut = current + kLateLead;
    }
    requestIsocOut();
}

void KxDevice::onIsocInComplete(KxIsocRB* slot)
{
    if (!m_bStreamingStarted || mbDeviceHardwareFailure || mbStreamingSuspended)
        return;
    if (!mbCallbackBasedProcessing) {
        if (m_pcInPipeIsoc)
            InterlockedIncrement(&mThreadBank.mCountNextIn);
        mThreadBank.kick();
        return;
    }
    if (!m_pcInPipeIsoc)
        return;
    InterlockedIncrement(&mThreadBank.mCountNextIn);
    AudioSM* inputRing = mpDriverSM ? &mpDriverSM->inputRing() : nullptr;
    if (inputRing) {
        rtsProcessIsocInWithRB(inputRing, slot);
        rtsServeClients(inputRing);
        attachWaitingFiles(inputRing);
    }
    initNextTransactionIn();
}

void KxDevice::onIsocOutComplete(KxIsocRB* slot)
{
    if (m_bStreamingStarted && !mbDeviceHardwareFailure && m_pcOutPipe) {
        if (mbCallbackBasedProcessing) {
            DbgPrint("mbCallbackBasedProcessing - out\n");
            initNextTransactionOut();
            slot->markProcessed();
        } else {
            InterlockedIncrement(&mThreadBank.mCountNextOut);
        }
    }
    slot->release();
}

void KxDevice::onIsocOutComplete_Pure(KxIsocRB* slot)
{
    if (m_bStreamingStarted && !mbDeviceHardwareFailure) {
        if (m_pcOutPipe)
            requestIsocOut_Pure();
        slot->markProcessed();
    }
    slot->release();
}

void KxDevice::onIsocOutComplete_CallbackBased(KxIsocRB* slot)
{
    if (m_bStreamingStarted && !mbDeviceHardwareFailure) {
        if (m_pcOutPipe)
            requestIsocOut_CallbackBased();
        slot->markProcessed();
    }
    slot->release();
}
