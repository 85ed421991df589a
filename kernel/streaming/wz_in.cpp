// The IN side of the small families' pipes: five requests stay in flight while started, and each
// completion hands its data, in the family's format, to the MIDI child's client. Completions run
// at DISPATCH_LEVEL; the restart of a halted pipe runs on the work thread.
#include "kernel/device/kx_device.h"
#include "kernel/device/usb_descriptors.h"
#include "kernel/frame/ke_work_thread.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/wz.h"

namespace {
constexpr ULONG kLx50GroupBytes = 4;
constexpr ULONG kFilteredBytes = 8;
} // namespace

BulkRB* Wz::acquireIn()
{
    for (BulkRB* request : mInRequests)
        if (request && request->tryAcquire())
            return request;
    return nullptr;
}

void Wz::submitIn()
{
    if (!mbStarted)
        return;
    BulkRB* request = acquireIn();
    if (!request)
        return;
    void* pipe = mpInEndpoint ? mpInEndpoint->mPipeHandle : nullptr;
    PIRP irp = pipe && mpLowerDevice ? request->buildIn(mInLength, pipe) : nullptr;
    if (!irp) {
        request->release();
        return;
    }
    mPending.increment();
    IoSetCompletionRoutine(irp, inComplete, request, TRUE, TRUE, TRUE);
    IoCallDriver(mpLowerDevice, irp);
}

// PASSIVE_LEVEL: the work thread's job, or the next start.
void Wz::resumeIn(bool resubmit)
{
    if (mbRestart && mpLowerDevice && mpInEndpoint) {
        const NTSTATUS status = mpInEndpoint->resetPipe(mpLowerDevice);
        if (NT_SUCCESS(status) && resubmit)
            for (ULONG i = 0; i < kWzInRequests; ++i)
                submitIn();
    }
    mbRestart = FALSE;
}

// DISPATCH_LEVEL. The block goes back before the next one is submitted: with all five in flight,
// a resubmission that looked for a free block while holding its own would find none.
NTSTATUS NTAPI Wz::inComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* request = static_cast<BulkRB*>(context);
    Wz* self = request->owner();
    const NTSTATUS status = irp->IoStatus.Status;
    const bool cancelled = irp->Cancel != FALSE;
    if (irp->PendingReturned && !cancelled && !NT_SUCCESS(status) &&
        request->urb()->UrbHeader.Status == USBD_STATUS_HALTED && !self->mbRestart) {
        self->mbRestart = TRUE;
        self->mpDevice->onWzInPipeHalted();
    }
    const bool delivered = !cancelled && NT_SUCCESS(status);
    if (delivered) {
        const ULONG length = request->urb()->UrbBulkOrInterruptTransfer.TransferBufferLength;
        (self->*self->mInCompletion)(request, length);
    }
    request->release();
    if (delivered)
        self->submitIn();
    self->dropPending();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

KxKernelDevice* Wz::midiTarget() const
{
    return mpDevice ? mpDevice->kernelDevice() : nullptr;
}

void Wz::inACR_M4_M4_C1(BulkRB* request, ULONG)
{
    DbgPrint("Wz::inACR_M4_M4_C1\n");
    if (KxKernelDevice* target = midiTarget())
        target->midiInA(request->data());
}

void Wz::inCompleteB(BulkRB* request, ULONG)
{
    if (KxKernelDevice* target = midiTarget())
        target->midiInB(request->data());
}

void Wz::inCompleteC(BulkRB* request, ULONG)
{
    if (KxKernelDevice* target = midiTarget())
        target->midiInC(request->data());
}

void Wz::inCompleteFiltered(BulkRB* request, ULONG)
{
    if (KxKernelDevice* target = midiTarget())
        target->midiInFiltered(request->data(), kFilteredBytes);
}

void Wz::inCompleteCounted(BulkRB* request, ULONG length)
{
    if (KxKernelDevice* target = midiTarget())
        target->midiInCounted(request->data(), length);
}

void Wz::inCompleteLx50(BulkRB* request, ULONG length)
{
    for (ULONG at = 0; at + kLx50GroupBytes <= length; at += kLx50GroupBytes)
        lx50ParseMidi(request->data() + at);
}

// DISPATCH_LEVEL, from an IN completion.
void KxDevice::onWzInPipeHalted()
{
    if (isStreamingStarted() && !hasHardwareFailure() && m_cKernelDevice) {
        m_cKernelDevice->postWork(WORK_RESTART_WZ_IN_PIPE);
        return;
    }
    DbgPrint("KxDevice::onWzInPipeHalted m_bStreamingStarted:%d mbDeviceHardwareFailure:%d\n",
             isStreamingStarted() ? 1 : 0, hasHardwareFailure() ? 1 : 0);
}
