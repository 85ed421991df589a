// What happens to a request of the control interface before its handler runs: the system buffer
// is cleaned, the handle's KeFiles are found, the row's checks are applied and a record in the
// caller's output buffer is read in the caller's context.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ioctl_table.h"
#include "kernel/frame/ke_file.h"
#include "platform/guard.h"

namespace {

// The I/O manager copies only the caller's input; the rest of the system buffer is stale pool,
// which no handler may take for a request or hand out.
void zeroBeyondInput(KxIoRequest& request)
{
    ULONG input = request.mpStack->Parameters.DeviceIoControl.InputBufferLength;
    if (request.mpSystemBuffer && request.mLength > input)
        RtlZeroMemory(static_cast<UCHAR*>(request.mpSystemBuffer) + input, request.mLength - input);
}

bool lengthFits(const KxIoctlRow& row, ULONG length)
{
    switch (row.rule) {
    case KxLengthRule::Exact:
        return length == row.length;
    case KxLengthRule::AtLeast:
        return length >= row.length;
    case KxLengthRule::NonZero:
        return length > 0;
    default:
        return true;
    }
}

bool handleFits(const KxIoRequest& request, ULONG needs)
{
    if ((needs & KX_NEEDS_ANY_FILE) && !request.mpKeFile)
        return false;
    if ((needs & KX_NEEDS_GENERIC) && !request.mpGenericKeFile)
        return false;
    return !(needs & KX_NEEDS_DEVICE_FILE) || request.mpDeviceFile;
}

struct CaptureStep {
    const void* source;
    void* destination;
    ULONG length;
};

void captureFromCaller(void* context)
{
    auto* step = static_cast<CaptureStep*>(context);
    ProbeForRead(step->source, step->length, 1);
    RtlCopyMemory(step->destination, step->source, step->length);
}

// The caller's output buffer is read once into the system buffer, which is at least as long; the
// handler works on that copy. A kernel-mode caller's buffer is used without a probe.
NTSTATUS captureCallerRecord(KxIoRequest& request)
{
    PIRP irp = request.mpIrp;
    if (!irp->UserBuffer || !request.mpSystemBuffer)
        return STATUS_INVALID_PARAMETER;
    CaptureStep step{irp->UserBuffer, request.mpSystemBuffer, request.mLength};
    if (irp->RequestorMode == KernelMode) {
        RtlCopyMemory(step.destination, step.source, step.length);
    } else if (!kxGuard(captureFromCaller, &step)) {
        RtlZeroMemory(request.mpSystemBuffer, request.mLength);
        return STATUS_ACCESS_VIOLATION;
    }
    request.mpCallerRecord = request.mpSystemBuffer;
    return STATUS_SUCCESS;
}

bool refuse(KxIoRequest& request, NTSTATUS status)
{
    request.mStatus = status;
    request.mInformation = 0;
    return false;
}

} // namespace

// The handle's KxDeviceFile, only while the device still has it.
KxDeviceFile* getDeviceFileFromFileObject(PIO_STACK_LOCATION stack, KxDevice* device)
{
    KeFile* file = getKeFileFromFileObject(stack);
    KxDeviceFile* deviceFile = file ? file->mpDeviceFile : nullptr;
    if (!deviceFile || !device || !device->isFileRegistered(deviceFile))
        return nullptr;
    return deviceFile;
}

bool prepareIoRequest(KxIoRequest& request, const KxIoctlRow& row)
{
    request.mpSystemBuffer = request.mpIrp->AssociatedIrp.SystemBuffer;
    zeroBeyondInput(request);
    request.mpKeFile = getKeFileFromFileObject(request.mpStack);
    request.mpGenericKeFile = getGenericKeFileFromFileObject(request.mpStack);
    request.mpDeviceFile = getDeviceFileFromFileObject(request.mpStack, request.mpDevice);
    if ((row.needs & KX_NEEDS_DEVICE) && !request.mpDevice)
        return refuse(request, STATUS_INVALID_PARAMETER);
    bool needsBuffer = row.rule != KxLengthRule::Any;
    if (!lengthFits(row, request.mLength) || (needsBuffer && !request.mpSystemBuffer) ||
        !handleFits(request, row.needs))
        return refuse(request, row.failed);
    if (row.needs & KX_NEEDS_CALLER) {
        NTSTATUS status = captureCallerRecord(request);
        if (!NT_SUCCESS(status))
            return refuse(request, status);
    }
    return true;
}
