// The two auxiliary isochronous streams: feedback IN, whose values rewrite the frame pattern, and
// keep-alive OUT (4-byte packets of zeros), whose completions pace the real-time thread in the
// bulk mode. Both completions process their slot themselves.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_work_thread.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/kx_isoc_rb.h"

namespace {

constexpr ULONG kNoFrame = 0xFFFFFFFF;
constexpr ULONG kLateLead = 4;
constexpr UCHAR kHighSpeedFeedbackInterval = 4;
constexpr LONG kFeedbackMaxErrors = 40;
constexpr LONG kFeedbackStartErrors = 20;
constexpr ULONG kFeedbackPacketBytes = 3;
constexpr NTSTATUS kDeviceNotResponding = static_cast<NTSTATUS>(USBD_STATUS_DEV_NOT_RESPONDING);

bool frameBefore(ULONG a, ULONG b)
{
    return static_cast<LONG>(a - b) < 0;
}

bool isDeviceGone(NTSTATUS status)
{
    return status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_INVALID_PARAMETER;
}

} // namespace

void KxDevice::requestIOFeedback()
{
    if (!canBuildRequests() || mbDeviceHardwareFailure || !m_pcInPipeFeedback)
        return;
    ULONG frames = mFramesPerRequest;
    KxIsocRB* slot = mFeedbackPool.reserveIn(mFeedbackSequence, mNextFrameFeedback, frames, frames);
    ++mFeedbackSequence;
    if (!slot) {
        DbgPrint("KxDevice::requestIOFeedback() no free-irp found\n");
        return;
    }
    if (!m_cKernelDevice->submitFeedback(slot, mNextFrameFeedback, static_cast<UCHAR>(frames),
                                         m_pcInPipeFeedback)) {
        DbgPrint("KxDevice::requestIOFeedback() pcRB:%p failed\n", static_cast<void*>(slot));
        dropUnsentRequest(slot);
    }
    mNextFrameFeedback += frames;
}

void KxDevice::requestIOKeepAlive()
{
    if (!canBuildRequests() || mbDeviceHardwareFailure || !m_pcOutPipeKeepAlive)
        return;
    ULONG frames = mFramesPerRequest;
    KxIsocRB* slot = mKeepAlivePool.reserve(mKeepAliveSequence, mNextFrameKeepAlive, frames);
    if (!slot) {
        DbgPrint("KxDevice::requestIOKeepAlive() no free-irp found\n");
        return;
    }
    ++mKeepAliveSequence;
    UCHAR packets = static_cast<UCHAR>(frames * kMicroframesPerFrame);
    if (!m_cKernelDevice->submitKeepAlive(slot, mNextFrameKeepAlive, packets, m_pcOutPipeKeepAlive))
        dropUnsentRequest(slot);
    mNextFrameKeepAlive += frames;
}

void KxDevice::initNextTransactionFeedback()
{
    ULONG current = frameForNextTransaction();
    if (current == kNoFrame)
        return;
    if (frameBefore(current, mNextFrameFeedback)) {
        requestIOFeedback();
        return;
    }
    LONG difference = static_cast<LONG>(current - mNextFrameFeedback);
    DbgPrint("ISOC FEEDBACK CALLBACK to late current:%d diff:%d NTF:%d lostFrames:%d\n", current,
             difference, mNextFrameFeedback, difference + 2);
    mNextFrameFeedback = current + kLateLead;
    m_cKernelDevice->postWork(WORK_RESTART_STREAM);
}

void KxDevice::initNextTransactionKeepAlive()
{
    ULONG current = frameForNextTransaction();
    if (current == kNoFrame)
        return;
    if (frameBefore(current, mNextFrameKeepAlive)) {
        requestIOKeepAlive();
        return;
    }
    LONG difference = static_cast<LONG>(current - mNextFrameKeepAlive);
    DbgPrint("initNextTransactionKeepAlive CALLBACK to late current:%d diff:%d NTF:%d "
             "lostFrames:%d\n",
             current, difference, mNextFrameKeepAlive, difference + 2);
    mNextFrameKeepAlive = current + kLateLead;
    m_cKernelDevice->postWork(WORK_RESTART_STREAM);
}

// DISPATCH_LEVEL, in the feedback completion.
void KxDevice::isocReadCompleteFeedback(KxIsocRB*, const ULONG* values, ULONG count)
{
    if (!m_bStreamingStarted || mbStreamingSuspended || mbDeviceHardwareFailure)
        return;
    LONG& errors = mIsocErrorCounts[1];
    bool highSpeed =
        m_pcInPipeFeedback && m_pcInPipeFeedback->bInterval == kHighSpeedFeedbackInterval;
    if (highSpeed) {
        if (mFramePattern.feedbackHighSpeed(values, count)) {
            if (errors > kFeedbackStartErrors && mbStreamStarting) {
                DbgPrint("out of sync during start %d errors\n", errors);
                m_cKernelDevice->postWork(WORK_RESTART_STREAM);
            }
            mbStreamStarting = FALSE;
            errors = 0;
        }
    } else if (mFramePattern.feedbackFullSpeed(values, count)) {
        errors = 0;
    }
    if (errors <= kFeedbackMaxErrors)
        InterlockedIncrement(&mThreadBank.mCountFeedback);
    else
        irqlOnStreamBroken("isocReadCompleteFeedback-ISOC_FEEDBACK_MAX_ERR");
}

void KxDevice::onKeepAliveComplete(KxIsocRB*)
{
    if (!m_bStreamingStarted || mbStreamingSuspended || mbDeviceHardwareFailure)
        return;
    InterlockedIncrement(&mThreadBank.mCountKeepAlive);
    mThreadBank.kick();
}

// Reads the feedback words and counts the packets that were not 3 bytes long; answers false when
// the device stopped responding.
bool KxDevice::readFeedbackWords(PIRP irp, const KxIsocRB* slot, ULONG* values, ULONG* count)
{
    const _URB_ISOCH_TRANSFER& urb = slot->urb()->UrbIsochronousTransfer;
    ULONG packets =
        urb.NumberOfPackets < kIsocPacketsHighSpeed ? urb.NumberOfPackets : kIsocPacketsHighSpeed;
    bool responding = true;
    for (ULONG i = 0; i < packets; ++i) {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = urb.IsoPacket[i];
        ULONG word = 0;
        if (packet.Offset <= slot->mBufferSize - sizeof(word))
            RtlCopyMemory(&word, slot->buffer() + packet.Offset, sizeof(word));
        if (packet.Length != kFeedbackPacketBytes)
            ++mIsocErrorCounts[1];
        if (packet.Status != 0) {
            word &= ~0xFFu;
            if (irp->IoStatus.Status == STATUS_UNSUCCESSFUL &&
                packet.Status == USBD_STATUS_DEV_NOT_RESPONDING)
                responding = false;
        }
        values[i] = word;
    }
    *count = packets;
    return responding;
}

NTSTATUS NTAPI KxKernelDevice::isocReadFeedbackComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    KxIsocRB* slot = static_cast<KxIsocRB*>(context);
    KxKernelDevice* owner = slot ? slot->user() : nullptr;
    if (!owner || !owner->isSelf(owner))
        return STATUS_MORE_PROCESSING_REQUIRED;
    KxDevice* device = owner->mpDevice;
    NTSTATUS status = irp->IoStatus.Status;
    if (!device->isStreamingStarted()) {
        DbgPrint("KxKernelDevice::isocReadFeedbackComplete !m_bStreamingStarted\n");
    } else if (isDeviceGone(status)) {
        device->onHardwareDeviceFailure(status);
        device->stopStreaming(false);
        owner->postWork(WORK_STOP_STREAM_AFTER_HW_ERROR);
    } else {
        ULONG values[kIsocPacketsHighSpeed];
        ULONG count = 0;
        if (!device->readFeedbackWords(irp, slot, values, &count)) {
            device->onHardwareDeviceFailure(kDeviceNotResponding);
        } else {
            device->isocReadCompleteFeedback(slot, values, count);
            device->threadBank().kick();
        }
    }
    slot->release();
    slot->markProcessed();
    owner->ioDecrement();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS NTAPI KxKernelDevice::isocWriteCompleteKeepAlive(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    KxIsocRB* slot = static_cast<KxIsocRB*>(context);
    KxKernelDevice* owner = slot ? slot->user() : nullptr;
    if (!owner || !owner->isSelf(owner))
        return STATUS_MORE_PROCESSING_REQUIRED;
    KxDevice* device = owner->mpDevice;
    NTSTATUS status = irp->IoStatus.Status;
    if (isDeviceGone(status)) {
        device->onHardwareDeviceFailure(status);
    } else if (!device->isStreamingStarted()) {
        DbgPrint("KxKernelDevice::isocWriteCompleteKeepAlive !m_bStreamingStarted\n");
    } else if (status != STATUS_CANCELLED) {
        device->onKeepAliveComplete(slot);
    }
    slot->markProcessed();
    slot->release();
    owner->ioDecrement();
    return STATUS_MORE_PROCESSING_REQUIRED;
}
