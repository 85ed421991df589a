// Recovery from a broken stream: probe the device, then reset or reconfigure it. Runs on the
// real-time thread, which already holds the device mutex; the kernel mutex lets the same thread
// take it again.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr USHORT kResetVendor = 0x09E8;
constexpr USHORT kResetProduct = 0x207F;
constexpr ULONG kDeviceDescriptorBytes = 18;
constexpr ULONG kMmeResumeByReattach = 1;

} // namespace

void KxKernelDevice::dispatchHandleStreamBroken()
{
    KeDispatchLock lock;
    lock.lock(this, "KxKernelDevice::dispatchHandleStreamBroken");
    DbgPrint("KxKernelDevice::handleStreamBroken\n");
    if (!mpDevice)
        return;
    if (m_bSurpriseRemovalCalled) {
        DbgPrint("...m_bSurpriseRemovalCalled");
        return;
    }
    mpDevice->stopStreaming(true);
    if (!recoverBrokenDevice())
        return;
    mpDevice->detachOtherRtsFiles(mMme.mpFile);
    resumeMmeClient();
}

// The MME client decides whether it wants to be attached again after the break.
void KxKernelDevice::resumeMmeClient()
{
    if (mMme.query(KXMME_QUERY_RESUME, 0) != kMmeResumeByReattach)
        return;
    DbgPrint("WORK_RESUME_MME\n");
    detachWDM(false, true);
    if (!isReadyForIo() || mpDevice->isStreamingStarted() || mpDevice->hasHardwareFailure())
        return;
    StreamFormat format = *mpDevice->currentFormat();
    bool attached = attachWDM(format);
    DbgPrint("WORK_RESUME_MME attachWDM returned:%d at:%d Hz\n", attached, format.Frequency);
    if (attached)
        mMme.mLink.mFormat = format;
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
