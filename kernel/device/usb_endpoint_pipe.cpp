// Recovery of a halted bulk or MIDI pipe. Passive level: both requests are waited for.
#include "kernel/device/usb_descriptors.h"
#include "shared/kernel/ke_urb_sync.h"

namespace {

NTSTATUS sendPipeRequest(_URB_PIPE_REQUEST* request, USHORT function, void* pipe,
                         PDEVICE_OBJECT lowerDevice)
{
    RtlZeroMemory(request, sizeof(*request));
    request->Hdr.Length = sizeof(*request);
    request->Hdr.Function = function;
    request->PipeHandle = pipe;
    return submitUrbSync(reinterpret_cast<PURB>(request), lowerDevice);
}

} // namespace

NTSTATUS USBEndpoint::resetPipe(PDEVICE_OBJECT lowerDevice)
{
    if (!mPipeHandle || !lowerDevice) {
        return STATUS_SUCCESS;
    }
    auto* request = static_cast<_URB_PIPE_REQUEST*>(kxAllocZeroed(sizeof(_URB_PIPE_REQUEST)));
    if (!request) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Whatever the abort answers, the reset decides.
    sendPipeRequest(request, URB_FUNCTION_ABORT_PIPE, mPipeHandle, lowerDevice);
    NTSTATUS status = sendPipeRequest(request, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL,
                                      mPipeHandle, lowerDevice);
    kxFree(request, sizeof(_URB_PIPE_REQUEST));
    return status;
}
