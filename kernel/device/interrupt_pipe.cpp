// Reads of the HID interrupt pipe: the status byte, and a whole packet for the property request.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "platform/usb.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_urb_sync.h"

namespace {

constexpr ULONG kTransferUrbBytes = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);

// PASSIVE_LEVEL: one synchronous interrupt IN transfer of at most length bytes (short ones
// allowed) into destination; length becomes what came.
NTSTATUS readInterrupt(PDEVICE_OBJECT lowerDevice, USBEndpoint* pipe, UCHAR* destination,
                       ULONG& length)
{
    const ULONG bufferBytes = length ? length : 1;
    auto* urb = static_cast<PURB>(kxAllocZeroed(kTransferUrbBytes));
    auto* buffer = static_cast<UCHAR*>(kxAllocZeroed(bufferBytes));
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (urb && buffer) {
        UsbBuildInterruptOrBulkTransferRequest(
            urb, kTransferUrbBytes, static_cast<USBD_PIPE_HANDLE>(pipe->mPipeHandle), buffer,
            nullptr, length, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
        status = submitUrbSync(urb, lowerDevice);
    }
    ULONG moved = 0;
    if (NT_SUCCESS(status)) {
        moved = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
        moved = moved > length ? length : moved;
        RtlCopyMemory(destination, buffer, moved);
    }
    length = moved;
    kxFree(buffer, bufferBytes);
    kxFree(urb, kTransferUrbBytes);
    return status;
}

} // namespace

void KxDevice::readInterruptByte(KxStatusByteAnswer* answer)
{
    answer->mStatus = ULONG(STATUS_INVALID_PARAMETER);
    if (!m_cKernelDevice || !m_pcInPipeHid || !m_pcInPipeHid->mPipeHandle)
        return;
    ULONG length = 1;
    answer->mStatus =
        ULONG(readInterrupt(m_cKernelDevice->lowerDriver(), m_pcInPipeHid, &answer->mByte, length));
}

// The packet size comes from the device's descriptor; the payload has room for 248 bytes, and
// no more are read whatever the endpoint says.
void KxDevice::readInterruptPipe(OBXInterruptPipePayload* payload)
{
    payload->mStatus = 0;
    payload->mLength = 0;
    if (hasHardwareFailure() || !m_cKernelDevice || !m_pcInPipeHid || !m_pcInPipeHid->mPipeHandle) {
        payload->mStatus = ULONG(STATUS_INVALID_DEVICE_STATE);
        return;
    }
    ULONG length = m_pcInPipeHid->mMaxPacketSize;
    length = length > sizeof(payload->mData) ? sizeof(payload->mData) : length;
    NTSTATUS status =
        readInterrupt(m_cKernelDevice->lowerDriver(), m_pcInPipeHid, payload->mData, length);
    payload->mStatus = ULONG(status);
    if (NT_SUCCESS(status))
        payload->mLength = length;
}
