#include "kernel/device/uac_mixer_requests.h"

#include "kernel/device/uac_mixer.h"

namespace {

NTSTATUS repeated(KxKernelDevice* device, const ControlRequest& setup, void* data, ULONG length)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (ULONG attempt = 0; attempt < kUacRequestRepeats; ++attempt) {
        ULONG moved = length;
        status = sendControlRequest(device, setup, data, moved);
        if (NT_SUCCESS(status) || status == STATUS_DEVICE_NOT_CONNECTED)
            break;
    }
    if (!NT_SUCCESS(status) && setup.direction == KX_REQUEST_IN && data)
        RtlZeroMemory(data, length);
    return status;
}

} // namespace

NTSTATUS uacRequest(KxKernelDevice* device, UCHAR direction, UCHAR request, USHORT wValue,
                    USHORT wIndex, void* data, ULONG length)
{
    ControlRequest setup{direction, KX_REQUEST_CLASS, KX_RECIPIENT_INTERFACE, request,
                         wValue,    wIndex,           kDataRequestTries};
    return repeated(device, setup, data, length);
}

NTSTATUS uacVendorRequest(KxKernelDevice* device, UCHAR direction, UCHAR request, USHORT wIndex,
                          UCHAR* data)
{
    ControlRequest setup{direction, KX_REQUEST_VENDOR, KX_RECIPIENT_INTERFACE, request, 0,
                         wIndex,    kDataRequestTries};
    return repeated(device, setup, data, 1);
}

NTSTATUS uacSetVolume(KxKernelDevice* device, USHORT unit, USHORT control, int16_t volume)
{
    UCHAR data[2] = {UCHAR(volume & 0xFF), UCHAR((volume >> 8) & 0xFF)};
    return uacRequest(device, KX_REQUEST_OUT, UAC_SET_CUR, control, unit, data, sizeof(data));
}

NTSTATUS uacSetMute(KxKernelDevice* device, USHORT unit, UCHAR mute)
{
    return uacRequest(device, KX_REQUEST_OUT, UAC_SET_CUR, kUacMuteControl, unit, &mute, 1);
}

NTSTATUS uacSetSelector(KxKernelDevice* device, USHORT unit, UCHAR input)
{
    return uacRequest(device, KX_REQUEST_OUT, UAC_SET_CUR, kUacSelectorControl, unit, &input, 1);
}
