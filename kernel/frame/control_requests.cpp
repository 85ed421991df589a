// The one primitive for class and vendor requests to the device, and the sampling-frequency
// requests built on it.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_urb_sync.h"

namespace {

constexpr ULONG kRequestUrbBytes = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
constexpr LONG kMostTries = 5;

struct RequestFunction {
    UCHAR type;
    UCHAR recipient;
    USHORT function;
};

constexpr RequestFunction kRequestFunctions[] = {
    {KX_REQUEST_CLASS, KX_RECIPIENT_DEVICE, URB_FUNCTION_CLASS_DEVICE},
    {KX_REQUEST_CLASS, KX_RECIPIENT_INTERFACE, URB_FUNCTION_CLASS_INTERFACE},
    {KX_REQUEST_CLASS, KX_RECIPIENT_ENDPOINT, URB_FUNCTION_CLASS_ENDPOINT},
    {KX_REQUEST_CLASS, KX_RECIPIENT_OTHER, URB_FUNCTION_CLASS_OTHER},
    {KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE, URB_FUNCTION_VENDOR_DEVICE},
    {KX_REQUEST_VENDOR, KX_RECIPIENT_INTERFACE, URB_FUNCTION_VENDOR_INTERFACE},
    {KX_REQUEST_VENDOR, KX_RECIPIENT_ENDPOINT, URB_FUNCTION_VENDOR_ENDPOINT},
    {KX_REQUEST_VENDOR, KX_RECIPIENT_OTHER, URB_FUNCTION_VENDOR_OTHER},
};

// 0 for a request that this primitive does not send (standard requests among them).
USHORT requestFunction(UCHAR type, UCHAR recipient)
{
    for (const RequestFunction& row : kRequestFunctions) {
        if (row.type == type && row.recipient == recipient)
            return row.function;
    }
    return 0;
}

struct RequestArguments {
    USHORT function;
    UCHAR direction;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    void* data;
    ULONG length;
};

void fillRequestUrb(PURB urb, const RequestArguments& args)
{
    RtlZeroMemory(urb, kRequestUrbBytes);
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& request = urb->UrbControlVendorClassRequest;
    request.Hdr.Length = kRequestUrbBytes;
    request.Hdr.Function = args.function;
    request.TransferFlags = USBD_SHORT_TRANSFER_OK;
    if (args.direction == KX_REQUEST_IN)
        request.TransferFlags |= USBD_TRANSFER_DIRECTION_IN;
    request.TransferBufferLength = args.length;
    request.TransferBuffer = args.data;
    request.Request = args.bRequest;
    request.Value = args.wValue;
    request.Index = args.wIndex;
}

// The vendor-protocol devices' reset: streaming stays suspended after it, the device restarts.
bool isDeviceReset(const RequestArguments& args, UCHAR type, UCHAR recipient)
{
    return type == KX_REQUEST_VENDOR && recipient == KX_RECIPIENT_DEVICE &&
           args.direction == KX_REQUEST_OUT && (args.bRequest == 'R' || args.bRequest == 'r') &&
           args.wValue == 0 && args.wIndex == 0;
}

LONG clampTries(LONG tries)
{
    return tries < 1 ? 1 : (tries > kMostTries ? kMostTries : tries);
}

} // namespace

NTSTATUS KxKernelDevice::clearControlPipeHalt(PURB urb)
{
    RtlZeroMemory(urb, kRequestUrbBytes);
    urb->UrbHeader.Length = kRequestUrbBytes;
    UsbBuildFeatureRequest(urb, URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, 0, 0, nullptr);
    return submitUrbSync(urb, m_pLowerDriver);
}

// PASSIVE_LEVEL; blocks for up to two seconds per submission. A request that the bus completes
// with an error in its URB fails, but only a failed submission is retried and latches a
// hardware failure (a stall alone is the device's answer, not a lost device).
NTSTATUS KxKernelDevice::deviceRequest(UCHAR direction, UCHAR type, UCHAR recipient, UCHAR bRequest,
                                       USHORT wValue, USHORT wIndex, void* data, ULONG& length,
                                       bool suspendStreaming, LONG tries,
                                       bool evenAfterHardwareFailure)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_INVALID_LEVEL;
    tries = clampTries(tries);
    RequestArguments args{
        requestFunction(type, recipient), direction, bRequest, wValue, wIndex, data, length};
    if (args.function == 0) {
        length = 0;
        return STATUS_INVALID_PARAMETER;
    }
    auto* urb = static_cast<PURB>(kxAllocZeroed(kRequestUrbBytes));
    if (!urb) {
        length = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    bool vendorProtocol = mpDevice && mpDevice->isVendorProtocolDevice();
    bool suspended = suspendStreaming && vendorProtocol && !mpDevice->hasMidiInterface() &&
                     mpDevice->suspendStreaming();

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (LONG attempt = 0;
         status != STATUS_SUCCESS && attempt <= tries && status != STATUS_DEVICE_NOT_CONNECTED &&
         mayReachDevice(evenAfterHardwareFailure);
         ++attempt) {
        fillRequestUrb(urb, args);
        status = submitUrbSync(urb, m_pLowerDriver);
        if (NT_SUCCESS(status))
            break;
        USBD_STATUS urbStatus = urb->UrbHeader.Status;
        DbgPrint("   deviceRequest Callresult/iRetry/URB status: %08X %d %08X\n", status, attempt,
                 urbStatus);
        if (urbStatus == USBD_STATUS_HALTED) {
            status = clearControlPipeHalt(urb);
            // The recovery reused the URB; the request's own answer stays a failure.
            urb->UrbHeader.Status = USBD_STATUS_HALTED;
        }
    }
    status = finishRequest(urb, status, vendorProtocol, length);
    kxFree(urb, kRequestUrbBytes);

    if (vendorProtocol && NT_SUCCESS(status) && isDeviceReset(args, type, recipient)) {
        DbgPrint("RESET REQUEST TO DEVICE - from ASIO\n");
        return status;
    }
    if (suspended)
        mpDevice->startStream();
    return status;
}

bool KxKernelDevice::mayReachDevice(bool evenAfterHardwareFailure) const
{
    if (m_bSurpriseRemovalCalled || mbRemoveInProgress)
        return false;
    return evenAfterHardwareFailure || !mpDevice || !mpDevice->hasHardwareFailure();
}

// The request's result from the submission's status and the URB's, with the length it moved.
NTSTATUS KxKernelDevice::finishRequest(PURB urb, NTSTATUS status, bool vendorProtocol,
                                       ULONG& length)
{
    USBD_STATUS urbStatus = urb->UrbHeader.Status;
    bool latch = !NT_SUCCESS(status);
    if (NT_SUCCESS(status) && urbStatus == USBD_STATUS_XACT_ERROR) {
        status = urbStatus;
        latch = true;
    } else if (NT_SUCCESS(status) && !USBD_SUCCESS(urbStatus)) {
        status = urbStatus;
    }
    if (latch && vendorProtocol)
        mpDevice->onHardwareDeviceFailure(status);
    if (!NT_SUCCESS(status)) {
        length = 0;
        return status;
    }
    ULONG moved = urb->UrbControlVendorClassRequest.TransferBufferLength;
    if (moved > length) {
        DbgPrint("ALERT: pUrb->UrbControlVendorClassRequest.TransferBufferLength(%d) > "
                 "uLength(%d)\n",
                 moved, length);
        moved = length;
    }
    length = moved;
    return status;
}
