// The MIDI child's transfers on their way to the USB stack below the kernel device: a fixed pool
// of forwarding requests, the pass-down, the completion that hands the answer back to the client
// and the cancellation of what is still out.
//
// The child's spin lock covers only the readiness check and the choice of a slot. The pass-down
// and every completion of a client's request run outside it: the client's completion routine
// submits its next transfer at once and would take the lock again.
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_wait.h"

namespace {

constexpr LONG kRestartWaitMs = 1000;
constexpr LONG kCancelWaitId = 14;
constexpr LONG kCancelWaitSliceMs = 100;

NTSTATUS completeClient(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

KxForwardSlot* KxForwardPool::slotOf(PIRP irp) const
{
    for (ULONG i = 0; irp && i < mCount; ++i)
        if (mpSlots[i].mpIrp == irp)
            return &mpSlots[i];
    return nullptr;
}

// Up to DISPATCH_LEVEL, under the MIDI child's spin lock.
PIRP KxForwardPool::acquire(PIRP clientIrp)
{
    for (ULONG i = 0; i < mCount; ++i) {
        KxForwardSlot& slot = mpSlots[i];
        if (slot.mpIrp && !slot.mbBusy) {
            slot.mbBusy = TRUE;
            slot.mpClientIrp = clientIrp;
            return slot.mpIrp;
        }
    }
    return nullptr;
}

// A single byte store: completions call it without the lock.
void KxForwardPool::release(PIRP irp)
{
    KxForwardSlot* slot = slotOf(irp);
    if (slot) {
        slot->mpClientIrp = nullptr;
        slot->mbBusy = FALSE;
    }
}

bool KxForwardPool::isIdle(PIRP irp) const
{
    KxForwardSlot* slot = slotOf(irp);
    return slot && !slot->mbBusy;
}

PIRP KxForwardPool::findForwarded(PIRP clientIrp) const
{
    for (ULONG i = 0; clientIrp && i < mCount; ++i)
        if (mpSlots[i].mbBusy && mpSlots[i].mpClientIrp == clientIrp)
            return mpSlots[i].mpIrp;
    return nullptr;
}

// PASSIVE_LEVEL. The request is waited for until it is back, whether or not the cancel reached
// it: a request still out is never reused or freed. Every return sets the pool event.
void KxForwardSlot::cancel(KxForwardPool& pool)
{
    if (!mbBusy || !mpIrp)
        return;
    KeClearEvent(&pool.mCancelled);
    IoCancelIrp(mpIrp);
    while (mbBusy) {
        KeWaitForEvent(&pool.mCancelled, kCancelWaitSliceMs, kCancelWaitId);
        KeClearEvent(&pool.mCancelled);
    }
}

void KxForwardPool::cancelAll()
{
    for (ULONG i = 0; i < mCount; ++i)
        mpSlots[i].cancel(*this);
}

void KxKernelDevice::createMidiForwardPool(ULONG count)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL || mMidiForwardPool.mCount != 0 || count == 0)
        return;
    ULONG bytes = count * sizeof(KxForwardSlot);
    auto* slots = static_cast<KxForwardSlot*>(kxAllocZeroed(bytes));
    if (!slots)
        return;
    CCHAR stackSize = static_cast<CCHAR>(lowerStackSize() + 1);
    for (ULONG i = 0; i < count; ++i)
        slots[i].mpIrp = IoAllocateIrp(stackSize, FALSE);
    KeInitializeEvent(&mMidiForwardPool.mCancelled, NotificationEvent, FALSE);
    mMidiForwardPool.mpSlots = slots;
    mMidiForwardPool.mBytes = bytes;
    mMidiForwardPool.mCount = count;
}

void KxKernelDevice::freeMidiForwardPool()
{
    KxForwardPool& pool = mMidiForwardPool;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL || pool.mCount == 0)
        return;
    pool.cancelAll();
    KxForwardSlot* slots = pool.mpSlots;
    ULONG count = pool.mCount;
    pool.mCount = 0;
    pool.mpSlots = nullptr;
    for (ULONG i = 0; i < count; ++i)
        if (slots[i].mpIrp)
            IoFreeIrp(slots[i].mpIrp);
    kxFree(slots, pool.mBytes);
    pool.mBytes = 0;
}

void KxKernelDevice::cancelChildRequests()
{
    if (mpMidiChild)
        mpMidiChild->cancelForwarded();
    if (mpMmeChild)
        mpMmeChild->cancelForwarded();
}

void KxKernelDevice::suspendMidiChild()
{
    if (mpMidiChild) {
        mpMidiChild->mbStopping = TRUE;
        mpMidiChild->cancelForwarded();
    }
}

void KxKernelDevice::resumeMidiChild()
{
    if (mpMidiChild)
        mpMidiChild->mbStopping = FALSE;
}

NTSTATUS KxSubDeviceExtension::forwardUrb(PIRP irp)
{
    if (!mbStarted)
        return completeClient(irp, STATUS_NO_SUCH_DEVICE);
    if (mbStopping) {
        if (KeGetCurrentIrql() > PASSIVE_LEVEL)
            return completeClient(irp, STATUS_DEVICE_BUSY);
        KeSleep(kRestartWaitMs);
    }
    auto* urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    mpParent->translateUrbHandles(urb);
    return mpParent->forwardMidiUrb(irp);
}

NTSTATUS KxKernelDevice::forwardMidiUrb(PIRP irp)
{
    KxSubDeviceExtension* child = mpMidiChild;
    KIRQL irql;
    KeAcquireSpinLock(&child->mLock, &irql);
    bool ready = isReadyForIo();
    PIRP forward = nullptr;
    if (ready) {
        ioIncrement();
        forward = mMidiForwardPool.acquire(irp);
        if (!forward)
            ioDecrement();
    }
    KeReleaseSpinLock(&child->mLock, irql);
    if (!ready)
        return completeClient(irp, STATUS_NO_SUCH_DEVICE);
    if (!forward)
        return completeClient(irp, STATUS_INSUFFICIENT_RESOURCES);

    IoReuseIrp(forward, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(forward);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 =
        IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1;
    IoSetCompletionRoutine(forward, midiForwardComplete, irp, TRUE, TRUE, TRUE);
    forward->Tail.Overlay.DriverContext[0] = this;
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, onMidiClientCancel);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr))
        IoCancelIrp(forward); // cancelled before the routine was in place
    IoCallDriver(m_pLowerDriver, forward);
    return STATUS_PENDING;
}

// DISPATCH_LEVEL, with the cancel spin lock held on entry. The forwarded request comes back
// cancelled and its completion completes the client's.
VOID NTAPI KxKernelDevice::onMidiClientCancel(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* child =
        deviceObject ? static_cast<KxSubDeviceExtension*>(deviceObject->DeviceExtension) : nullptr;
    if (!child || !child->mpParent)
        return;
    PIRP forward = child->mpParent->mMidiForwardPool.findForwarded(irp);
    if (forward)
        IoCancelIrp(forward);
}

// DISPATCH_LEVEL. The forwarding request stays with the pool.
NTSTATUS NTAPI KxKernelDevice::midiForwardComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* parent = static_cast<KxKernelDevice*>(irp->Tail.Overlay.DriverContext[0]);
    if (!parent)
        return STATUS_MORE_PROCESSING_REQUIRED;
    auto* client = static_cast<PIRP>(context);
    KxForwardPool& pool = parent->mMidiForwardPool;
    if (client && !pool.isIdle(irp)) {
        IoSetCancelRoutine(client, nullptr);
        client->IoStatus = irp->IoStatus;
        if (irp->PendingReturned && irp->Cancel) {
            client->IoStatus.Status = STATUS_CANCELLED;
            client->IoStatus.Information = 0;
        }
        IoCompleteRequest(client, IO_NO_INCREMENT);
    }
    pool.release(irp);
    KeSetEvent(&pool.mCancelled, IO_NO_INCREMENT, FALSE);
    parent->ioDecrement();
    return STATUS_MORE_PROCESSING_REQUIRED;
}
