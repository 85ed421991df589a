// The outstanding-I/O count and the readiness for control requests.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

// Any level up to DISPATCH_LEVEL. The events are never reset: a waiter that comes late still
// sees that the count once fell that far.
void KxKernelDevice::ioDecrement()
{
    LONG count = mIoCount.decrement();
    if (count == 1)
        KeSetEvent(&mStopEvent, IO_NO_INCREMENT, FALSE);
    else if (count == 0)
        KeSetEvent(&mRemoveEvent, IO_NO_INCREMENT, FALSE);
}

bool KxKernelDevice::isReadyForIo() const
{
    return mbStarted && !mbRemoved && !m_bSurpriseRemovalCalled && !mbRemovePending &&
           !mbRemoveInProgress && !mbStopPending;
}

USBDeviceInfo* KxKernelDevice::getDeviceDescription() const
{
    return mpDevice ? mpDevice->getDeviceInfo() : nullptr;
}
