// Handlers of the control interface that act on the device: requests to it, format and mixer
// changes, unconfiguration, the small families' pipes and the property requests. Each runs after
// its row's checks, under the device mutex; the two unconfiguring requests release it early so
// that stream-broken handling on the real-time thread can finish while they wait for transfers.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ioctl_table.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr UCHAR kDirectionMask = 0x80;
constexpr UCHAR kTypeMask = 0x60;
constexpr UCHAR kRecipientMask = 0x1F;
constexpr LONG kVendorRequestTries = 5;
constexpr ULONG kHeadBytes = sizeof(VENDOR_OR_CLASS_REQUEST);

template <typename T>
T* record(KxIoRequest& r)
{
    return static_cast<T*>(r.mpSystemBuffer);
}

// The IN answer is the head and the transferred data, never more than the buffer.
void answerVendorIn(KxIoRequest& r, ULONG transferred)
{
    ULONG_PTR answer = kHeadBytes + transferred;
    if (answer > r.mLength) {
        DbgPrint("pIrp->IoStatus.Information > uBufferLength uUserLength:%08X uBufferLength:%08X "
                 "sizeof(VENDOR_OR_CLASS_REQUEST):%08X\n",
                 transferred, r.mLength, kHeadBytes);
        answer = r.mLength;
    }
    r.mInformation = answer;
}

} // namespace

void KxIoctlHandlers::stdVendorRequest(KxIoRequest& r)
{
    if (r.mLength < kHeadBytes || !r.mpSystemBuffer) {
        DbgPrint("Error: sKXIOCTL_STD_VENDOR_REQUEST STATUS_INVALID_PARAMETER_3 uBufferLength:%d "
                 "VENDOR_OR_CLASS_REQUEST:%d\n",
                 r.mLength, kHeadBytes);
        r.mStatus = STATUS_INVALID_PARAMETER_3;
        return;
    }
    const VENDOR_OR_CLASS_REQUEST head = *record<VENDOR_OR_CLASS_REQUEST>(r);
    UCHAR direction = head.bmRequestType & kDirectionMask;
    ULONG length = r.mLength - kHeadBytes;
    r.mStatus = r.mpKernelDevice->deviceRequest(
        direction, head.bmRequestType & kTypeMask, head.bmRequestType & kRecipientMask,
        head.bRequest, head.wValue, head.wIndex, record<UCHAR>(r) + kHeadBytes, length, true,
        kVendorRequestTries, false);
    DbgPrint("KXIOCTL_STD_VENDOR_REQUEST deviceRequest returned:%08X\n", r.mStatus);
    if (NT_SUCCESS(r.mStatus) && direction == KX_REQUEST_IN)
        answerVendorIn(r, length);
}

void KxIoctlHandlers::cyclePort(KxIoRequest& r)
{
    r.mpDevice->stopStreaming(true);
    r.mpKernelDevice->unconfigureDevice();
    r.mStatus = r.mpKernelDevice->cyclePort();
}

// Ignores a rate of 0 and channel counts above 32 (the device's own check).
void KxIoctlHandlers::setStreamFormat(KxIoRequest& r)
{
    const StreamFormat format = *record<StreamFormat>(r);
    r.mpDevice->setFormat(format);
}

// The record goes back with its answer word, which tells the client whether the device was reset.
void KxIoctlHandlers::setMixerState(KxIoRequest& r)
{
    r.mpDevice->setMixerLayout(record<UacMixerLayout>(r));
    r.mInformation = sizeof(UacMixerLayout);
}

// Once only: from then on the device accepts firmware-update opens alone.
void KxIoctlHandlers::unconfigureDevice(KxIoRequest& r)
{
    if (r.mpDevice->isReconfiguring())
        return;
    r.mpDevice->setReconfiguring();
    r.mpLock->unlock();
    r.mpDevice->stopStreaming(true);
    r.mpKernelDevice->unconfigureDevice();
}

void KxIoctlHandlers::reconfigureDevice(KxIoRequest& r)
{
    if (r.mpDevice->isReconfiguring())
        return;
    r.mpDevice->setReconfiguring();
    r.mpDevice->stopStreaming(true);
    r.mpLock->unlock();
    r.mpKernelDevice->unconfigureDevice();
    r.mpKernelDevice->readDeviceStrings();
    r.mpKernelDevice->configureDevice(true);
}

void KxIoctlHandlers::wzWriteBytes(KxIoRequest& r)
{
    r.mStatus = r.mpDevice->wz().writeControlBytes(record<UCHAR>(r), r.mLength);
}

void KxIoctlHandlers::wzSetParameters(KxIoRequest& r)
{
    ULONG_PTR ignored = 0;
    r.mStatus = r.mpDevice->wz().setParams(r.mpSystemBuffer, r.mLength, ignored);
}

void KxIoctlHandlers::wzGetParameters(KxIoRequest& r)
{
    ULONG_PTR ignored = 0;
    r.mStatus = r.mpDevice->wz().getParams(r.mpSystemBuffer, r.mLength, ignored);
    if (NT_SUCCESS(r.mStatus))
        r.mInformation = r.mLength;
}

void KxIoctlHandlers::obxRequest(KxIoRequest& r)
{
    r.mStatus = r.mpDevice->onOBXRequest(record<OBXRequest>(r));
    if (NT_SUCCESS(r.mStatus))
        r.mInformation = sizeof(OBXRequest);
}

void KxIoctlHandlers::obxFileRequest(KxIoRequest& r)
{
    r.mStatus = r.mpDevice->onFilePropertyRequest(r.mpDeviceFile, record<OBXRequest>(r));
    if (NT_SUCCESS(r.mStatus))
        r.mInformation = sizeof(OBXRequest);
}

// After an installation the bus relations are asked for again once, so the children appear.
void KxIoctlHandlers::invalidateDeviceRelations(KxIoRequest& r)
{
    KxKernelDevice& kernel = *r.mpKernelDevice;
    DbgPrint("KXIOCTL_IoInvalidateDeviceRelations mDriverSetupActive:%d\n",
             kernel.mDriverSetupActive);
    if (!kernel.mDriverSetupActive)
        return;
    kernel.mDriverSetupActive = 0;
    IoInvalidateDeviceRelations(kernel.mpPhysicalDeviceObject, BusRelations);
}
