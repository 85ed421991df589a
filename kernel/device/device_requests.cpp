#include "kernel/device/device_requests.h"

#include "kernel/frame/kx_kernel_device.h"

NTSTATUS sendControlRequest(KxKernelDevice* device, const ControlRequest& request, void* data,
                            ULONG& length)
{
    if (!device) {
        length = 0;
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    return device->deviceRequest(request.direction, request.type, request.recipient,
                                 request.request, request.wValue, request.wIndex, data, length,
                                 request.suspendStreaming, request.tries, false);
}

NTSTATUS vendorRequest(KxKernelDevice* device, UCHAR direction, UCHAR request, USHORT wValue,
                       USHORT wIndex, void* data, ULONG length, LONG tries)
{
    ControlRequest setup{direction, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE, request, wValue, wIndex,
                         tries};
    return sendControlRequest(device, setup, data, length);
}
