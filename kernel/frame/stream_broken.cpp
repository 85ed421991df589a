// Recovery from a broken stream: probe the device, reset or reconfigure it, and let the MME
// client resume. Runs on the real-time thread, which already holds the device mutex; the kernel
// mutex lets the same thread take it again.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr USHORT kResetVendor = 0x09E8;
constexpr USHORT kResetProduct = 0x207F;
constexpr ULONG kDeviceDescriptorBytes = 18;

} // namespace

void KxKernelDevice::dispatchHandleStreamBroken()
{
    KeDispatchLock lock;
    lock.lock(this, "KxKernelDevice::dispatchHandleStreamBroken");
    DbgPrint("KxKernelDevice::handleStreamBroken\n");
    if (!mpDevice)
        return;
    if (m_bSurpriseRemovalCalled) {
        DbgPrint("KxKernelDevice::handleStreamBroken m_bSurpriseRemovalCalled\n");
        return;
    }
    mpDevice->stopStreaming(true);
    if (!recoverBrokenDevice())
        return;
    mpDevice->detachOtherRtsFiles(mMme.mpFile);
    resumeMmeClient();
}

// False when the device did not answer the probe; a failure is then latched or the device reset.
bool KxKernelDevice::recoverBrokenDevice()
{
    UCHAR descriptor[kDeviceDescriptorBytes];
    NTSTATUS status = readDeviceDescriptor(descriptor);
    if (!NT_SUCCESS(status)) {
        DbgPrint("WORK_HANDLE_STREAM_BROKEN - device seems to be gone\n");
        if (mpDevice->isVendorProtocolDevice() && status != STATUS_NO_SUCH_DEVICE)
            resetDevice();
        else
            mpDevice->onHardwareDeviceFailure(status);
        return false;
    }
    if (mpDevice->isProduct(kResetVendor, kResetProduct)) {
        resetDevice();
        return true;
    }
    unconfigureDevice();
    status = configureDevice(false);
    DbgPrint("configureDevice returned %08X\n", status);
    return true;
}

// A failed reconfiguration is left as it is: the client is still asked.
void KxKernelDevice::resumeMmeClient()
{
    if (mMme.query(KXMME_QUERY_RESUME, 0) != 1)
        return;
    DbgPrint("WORK_RESUME_MME\n");
    detachWDM(false, true);
    if (!isReadyForIo() || mpDevice->isStreamingStarted() || mpDevice->hasHardwareFailure())
        return;
    StreamFormat format = *mpDevice->currentFormat();
    bool attached = attachWDM(format);
    DbgPrint("WORK_RESUME_MME attachWDM returned:%d at:%d Hz\n", attached ? 1 : 0,
             format.Frequency);
    if (attached)
        mMme.mLink.mFormat = format;
}
