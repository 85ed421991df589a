// How a stream ends: the plain stop (which may wait for the transfers in flight), the suspend
// around a request that must not run during streaming, the stream-broken report from DISPATCH_LEVEL
// and the hardware-failure latch that every builder and completion tests.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {
constexpr ULONG kStopChecks = 100;
constexpr ULONG kStopCheckMs = 10;
constexpr ULONG kSuspendCheckMs = 5;
constexpr ULONG kSuspendSettleMs = 50;
} // namespace

void KxDevice::stopStreaming(bool wait)
{
    mThreadBank.setRtsFunc(nullptr);
    m_bStreamingStarted = false;
    if (!wait)
        return;
    KIRQL level = KeGetCurrentIrql();
    if (level > PASSIVE_LEVEL) {
        DbgPrint("KxDevice::stopStreaming() - invalid IRQ Level %d", level);
        return;
    }
    if (hasStreamMidi())
        stopWzPipes();
    stopAudioRequests();
    stopWzPipes();
}

ULONG KxDevice::isocSlotsInUse() const
{
    return static_cast<ULONG>(mInPool.countInUse() + mOutPool.countInUse() +
                              mFeedbackPool.countInUse() + mKeepAlivePool.countInUse());
}

// Isochronous requests are not cancelled: each ends within its few frames.
void KxDevice::stopAudioRequests()
{
    cancelBulkRequests();
    m_bStreamingStarted = false;
    for (ULONG check = 0; check < kStopChecks; ++check) {
        ULONG used = isocSlotsInUse();
        DbgPrint("KxDevice::stopAudioRequests countUsed:%d\n", used);
        if (used == 0)
            return;
        DbgPrint("...pending isoc countUsed:%d\n", used);
        sleep(kStopCheckMs);
    }
}

void KxDevice::cancelBulkRequests()
{
    for (AudioBulkIRP& slot : mBulkIRPs) {
        if (slot.isInUse())
            slot.cancel();
    }
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return;
    for (;;) {
        bool busy = false;
        for (AudioBulkIRP& slot : mBulkIRPs)
            busy = busy || slot.isInUse();
        if (!busy)
            return;
        sleep(1);
    }
}

bool KxDevice::suspendStreaming()
{
    if (!m_bStreamingStarted || mbStreamingSuspended)
        return false;
    KIRQL level = KeGetCurrentIrql();
    if (level > PASSIVE_LEVEL) {
        DbgPrint("KxDevice::suspendStreaming() - invalid IRQ Level %d", level);
        return false;
    }
    mbStreamingSuspended = true;
    m_bStreamingStarted = false;
    mThreadBank.setRtsFunc(nullptr);
    stopAudioRequests();
    while (mInPool.hasPending() || mOutPool.hasPending() || mFeedbackPool.hasPending() ||
           mKeepAlivePool.hasPending())
        sleep(kSuspendCheckMs);
    stopWzPipes();
    sleep(kSuspendSettleMs);
    return true;
}

// Any level up to DISPATCH_LEVEL: the recovery runs later on the real-time thread.
void KxDevice::irqlOnStreamBroken(const char* source)
{
    DbgPrint("KxDevice::irqlOnStreamBroken from %s\n", source);
    KIRQL level = KeGetCurrentIrql();
    if (level < DISPATCH_LEVEL)
        DbgPrint("KxDevice::irqlOnStreamBroken() - IRQ Level %d below DISPATCH_LEVEL\n", level);
    stopStreaming(false);
    mThreadBank.queueHandleStreamBroken();
}

// A device that is gone stays gone: its status is never replaced.
void KxDevice::onHardwareDeviceFailure(NTSTATUS status)
{
    if (mbDriverSetupActive) {
        DbgPrint("KxDevice::onHardwareDeviceFailure - ignore during installation\n");
        return;
    }
    if (!mbDeviceHardwareFailure || mHardwareFailureStatus != STATUS_DEVICE_NOT_CONNECTED)
        mHardwareFailureStatus = status;
    mbDeviceHardwareFailure = true;
}

void KxDevice::checkDeviceConnected()
{
    if (mbDeviceHardwareFailure)
        return;
    UCHAR descriptor[18];
    NTSTATUS status = m_cKernelDevice->readDeviceDescriptor(descriptor);
    DbgPrint("KxDevice::checkDeviceConnected - readDeviceDescriptor ntStatus:%08X\n", status);
    if (status != STATUS_SUCCESS)
        onHardwareDeviceFailure(status);
}

void KxDevice::stopRtsThreadBank()
{
    mThreadBank.term();
}

bool KxDevice::startRtsThreadBank()
{
    if (mThreadBank.isRunning())
        return true;
    return mThreadBank.init(this, true);
}
