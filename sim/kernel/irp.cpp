// Requests: allocation, sending, completion with its routines, cancellation.
#include "machine.h"

#include <cstdlib>
#include <cstring>

namespace kxsim::detail {
namespace {

// Counts one allocation and answers whether it may succeed. With failAt at 3, the request that
// brings the counter to 3 fails; failAt then returns to 0, so later ones succeed.
bool countAllocationOfRequest()
{
    Machine& machine = Machine::get();
    uint64_t number = ++machine.poolNumber;
    if (machine.failAt && number == machine.failAt) {
        machine.failAt = 0;
        return false;
    }
    return true;
}

// Lays out a request whose memory already has room for the header and stackSize locations. The
// current location starts one past the last: with two locations, CurrentLocation is 3 and the
// pointer stands just behind the array. The first IoCallDriver steps down to location 2.
void initialize(PIRP irp, CCHAR stackSize)
{
    USHORT size = USHORT(IoSizeOfIrp(stackSize));
    std::memset(irp, 0, size);
    irp->Type = 6;
    irp->Size = size;
    irp->StackCount = stackSize;
    irp->CurrentLocation = CHAR(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation =
        reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
    irp->Tail.Overlay.ListEntry.Flink = irp->Tail.Overlay.ListEntry.Blink = nullptr;
}

// Looks the pointer up in the machine's table before a caller reads the request itself, which is
// how a stale pointer becomes a fault. The reference returned is valid until the entry is erased.
IrpInfo& infoOf(PIRP irp, const char* what)
{
    auto& irps = Machine::get().irps;
    auto found = irps.find(irp);
    if (found == irps.end())
        fault(std::string(what) + " of " + describe(irp) +
              ", which is not an allocated request (freed or completed already?)");
    return found->second;
}

// The end of a request that the I/O manager built: results go back, the event is set, the
// request is freed.
void finishBuilt(PIRP irp, IrpInfo& info)
{
    // Copies the smaller of what the driver reported and what the caller has room for: 100 bytes
    // reported against a 64-byte buffer copies 64. A failed request copies nothing. This has to
    // come before the system buffer is freed.
    if (info.copyOut && NT_SUCCESS(irp->IoStatus.Status) && irp->AssociatedIrp.SystemBuffer)
        std::memcpy(info.outputBuffer, irp->AssociatedIrp.SystemBuffer,
                    std::min<ULONG_PTR>(irp->IoStatus.Information, info.outputLength));
    if (irp->AssociatedIrp.SystemBuffer)
        ExFreePool(irp->AssociatedIrp.SystemBuffer);
    while (PMDL mdl = irp->MdlAddress) {
        // The next link is read before IoFreeMdl releases the MDL that holds it, and locked pages
        // are unlocked first.
        irp->MdlAddress = mdl->Next;
        if (mdl->MdlFlags & MDL_PAGES_LOCKED)
            MmUnlockPages(mdl);
        IoFreeMdl(mdl);
    }
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    // Saved before the request is freed. The event is set last because the waiter may run at once,
    // and by then the output and the status block must be filled in.
    PKEVENT event = irp->UserEvent;
    Machine::get().irps.erase(irp);
    std::free(irp);
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

// The cancel flag counts on its own, whatever the status: a cancelled request that ended in
// success still reaches a routine registered for cancellation alone.
bool invokes(UCHAR control, NTSTATUS status, bool cancelled)
{
    return (NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
           (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
           (cancelled && (control & SL_INVOKE_ON_CANCEL));
}

// Completion routines run at DISPATCH_LEVEL here, whatever the completer's level: a routine
// that needs less is wrong on Windows whenever a lower driver completes from a DPC.
NTSTATUS callRoutine(PIO_COMPLETION_ROUTINE routine, PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    SimThread* me = Machine::get().current;
    KIRQL before = me->irql;
    me->irql = DISPATCH_LEVEL;
    NTSTATUS status = routine(device, irp, context);
    // The routine may raise the level but must bring it back before it returns; restoring it
    // silently below would hide the mistake.
    if (me->irql != DISPATCH_LEVEL)
        fault("completion routine returned at " + std::string(irqlName(me->irql)));
    me->irql = before;
    return status;
}

} // namespace

// Creates a request and enters it in the table that infoOf consults. Requests with a null module
// are missing from a single driver's leftovers but still appear in the full report. With mayFail
// false the allocation is not counted either, so it does not shift which later one fails.
PIRP allocateRequest(CCHAR stackSize, const void* module, bool mayFail = true)
{
    Machine& machine = Machine::get();
    if (stackSize < 1)
        fault("IoAllocateIrp with a stack size below 1");
    if (mayFail && !countAllocationOfRequest())
        return nullptr;
    auto* irp = static_cast<PIRP>(std::malloc(IoSizeOfIrp(stackSize)));
    initialize(irp, stackSize);
    IrpInfo info;
    info.module = module;
    info.number = ++machine.irpNumber;
    machine.irps[irp] = info;
    return irp;
}

IrpInfo& requestInfo(PIRP irp)
{
    return infoOf(irp, "a request");
}

} // namespace kxsim::detail

using namespace kxsim::detail;

extern "C" {

PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN)
{
    Machine::get().yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateIrp");
    return allocateRequest(StackSize, KX_CALLER);
}

VOID NTAPI IoFreeIrp(PIRP Irp)
{
    Machine& machine = Machine::get();
    machine.yield();
    IrpInfo& info = infoOf(Irp, "IoFreeIrp");
    // A request in flight still belongs to the drivers below, so its owner must first get it back
    // through a completion routine.
    if (info.state == IrpState::InFlight)
        fault("IoFreeIrp of request " + describe(Irp) + " that is still in flight");
    machine.irps.erase(Irp);
    std::free(Irp);
}

VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Iostatus)
{
    Machine::get().yield();
    IrpInfo& info = infoOf(Irp, "IoReuseIrp");
    if (info.state == IrpState::InFlight)
        fault("IoReuseIrp of request " + describe(Irp) + " that is still in flight");
    // This wipes the whole request, so the status is set afterwards. The table entry stays, and
    // with it the request's number and module.
    initialize(Irp, Irp->StackCount);
    Irp->IoStatus.Status = Iostatus;
    info.state = IrpState::Owned;
}

PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                         PVOID InputBuffer, ULONG InputBufferLength,
                                         PVOID OutputBuffer, ULONG OutputBufferLength,
                                         BOOLEAN InternalDeviceIoControl, PKEVENT Event,
                                         PIO_STATUS_BLOCK IoStatusBlock)
{
    Machine::get().yield();
    requireIrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
    PIRP irp = allocateRequest(DeviceObject->StackSize, KX_CALLER);
    if (!irp)
        return nullptr;
    IrpInfo& info = requestInfo(irp);
    info.built = true;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction =
        InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    // METHOD_NEITHER passes the caller's pointers through untouched, so nothing is copied back at
    // completion.
    if (METHOD_FROM_CTL_CODE(IoControlCode) == METHOD_NEITHER) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
        irp->UserBuffer = OutputBuffer;
    } else if (ULONG size = std::max(InputBufferLength, OutputBufferLength)) {
        // One buffer serves both directions and is therefore sized for the larger: 16 bytes in and
        // 64 out allocate 64. If both lengths are 0 there is no buffer.
        irp->AssociatedIrp.SystemBuffer = ExAllocatePool(NonPagedPool, size);
        if (!irp->AssociatedIrp.SystemBuffer) {
            IoFreeIrp(irp);
            return nullptr;
        }
        if (InputBuffer)
            std::memcpy(irp->AssociatedIrp.SystemBuffer, InputBuffer, InputBufferLength);
        // Recorded for finishBuilt, which copies the output back and then frees the system buffer.
        info.copyOut = OutputBuffer != nullptr;
        info.outputBuffer = OutputBuffer;
        info.outputLength = OutputBufferLength;
    }
    irp->UserIosb = IoStatusBlock;
    irp->UserEvent = Event;
    irp->RequestorMode = KernelMode;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    return irp;
}

NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    Machine::get().yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver");
    IrpInfo& info = infoOf(Irp, "IoCallDriver");
    if (info.state == IrpState::Completed)
        fault("IoCallDriver of completed request " + describe(Irp) + " without IoReuseIrp");
    // Set before the dispatch routine runs, since that routine may complete the request before it
    // returns.
    info.state = IrpState::InFlight;
    IoSetNextIrpStackLocation(Irp);
    // Each call uses up one location. With a stack of one, the first call moves CurrentLocation
    // from 2 to 1; a second would reach 0 and is refused before the location is written.
    if (Irp->CurrentLocation <= 0)
        fault("IoCallDriver of request " + describe(Irp) + " to device " + describe(DeviceObject) +
              " with no stack location left");
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(Irp);
    location->DeviceObject = DeviceObject;
    PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[location->MajorFunction];
    // Without a dispatch routine the request is completed here on the driver's behalf. The status
    // is returned as a constant because the request may already be freed.
    if (!dispatch) {
        Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IofCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    return dispatch(DeviceObject, Irp);
}

VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR)
{
    Machine::get().yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest");
    IrpInfo& info = infoOf(Irp, "IoCompleteRequest");
    if (info.state != IrpState::InFlight)
        fault("IoCompleteRequest of request " + describe(Irp) +
              " that is not in flight: request completed twice");
    // STATUS_PENDING says that the request is still under way, so it cannot be a final status.
    if (Irp->IoStatus.Status == STATUS_PENDING)
        fault("IoCompleteRequest of request " + describe(Irp) + " with STATUS_PENDING");
    // A cancel routine still in place could run on a request that is already completed; the driver
    // has to take it out first.
    if (Irp->CancelRoutine)
        fault("IoCompleteRequest of request " + describe(Irp) + " with its cancel routine set");
    // Walks from the completing driver's location up to the top. A location holds the routine
    // registered by the driver above it. With two locations and completion at 1, the first pass
    // calls the routine of location 1 with the device of location 2; the second calls the routine
    // of location 2 with no device.
    while (Irp->CurrentLocation <= Irp->StackCount) {
        PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(Irp);
        Irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
        // Routine, context and control are copied because the location is cleared before the
        // routine is called.
        PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
        PVOID context = location->Context;
        UCHAR control = location->Control;
        std::memset(&location->Parameters, 0, sizeof location->Parameters);
        location->MinorFunction = location->Flags = location->Control = 0;
        location->CompletionRoutine = nullptr;
        IoSkipCurrentIrpStackLocation(Irp);
        bool top = Irp->CurrentLocation > Irp->StackCount;
        if (routine && invokes(control, Irp->IoStatus.Status, Irp->Cancel)) {
            PDEVICE_OBJECT device = top ? nullptr : IoGetCurrentIrpStackLocation(Irp)->DeviceObject;
            // At the top the request is its creator's again: the routine may free or reuse it.
            if (top)
                info.state = IrpState::Owned;
            // The routine has taken the request over and may have freed it, so nothing here
            // touches it again. A later IoCompleteRequest resumes at the location reached.
            if (callRoutine(routine, device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
            // Looked up again because the routine ran as owner. If it freed the request but did
            // not answer STATUS_MORE_PROCESSING_REQUIRED, this faults instead of writing to a dead
            // entry.
            if (top)
                infoOf(Irp, "the end of a completion routine").state = IrpState::InFlight;
        } else if (Irp->PendingReturned && !top) {
            // With no routine to do it, the pending mark is carried up one location. A routine
            // that was called has to mark the request itself.
            IoMarkIrpPending(Irp);
        }
    }
    if (info.built)
        return finishBuilt(Irp, info);
    fault("request " + describe(Irp) +
          " from IoAllocateIrp completed to the top of its stack: "
          "its completion routine must answer STATUS_MORE_PROCESSING_REQUIRED");
}

BOOLEAN NTAPI IoCancelIrp(PIRP Irp)
{
    Machine::get().yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "IoCancelIrp");
    // Called for its check alone: a request that is no longer allocated faults here.
    infoOf(Irp, "IoCancelIrp");
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Set even when no cancel routine is found, so that a driver which tests the flag later still
    // sees the cancellation.
    Irp->Cancel = TRUE;
    // Swapping in null claims the routine, so a second cancel does not call it again.
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine is entered with the cancel spin lock held and must release it with this level.
    // It may complete the request, so Irp is not used after the call.
    Irp->CancelIrql = irql;
    routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
    return TRUE;
}

} // extern "C"

namespace kxsim::detail {
namespace {

// Stops completion at the top of the stack, so the request survives for sendAndWait to read and
// free. The context is an event on that function's stack, which exists because the function is
// still waiting there.
NTSTATUS signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

// Sends one request to the top of the target's stack and blocks until it completes, whether the
// driver finishes it at once or later. The setUp callback may be empty; otherwise it fills in the
// parameters of the first stack location.
NTSTATUS sendAndWait(PDEVICE_OBJECT target, UCHAR major, UCHAR minor,
                     const std::function<void(PIO_STACK_LOCATION)>& setUp, ULONG_PTR* information,
                     PFILE_OBJECT file, KPROCESSOR_MODE mode)
{
    // Referenced as the managers reference the top of a stack: a removal on another thread
    // may delete it while the request is being made.
    PDEVICE_OBJECT top = stackTop(target);
    ObReferenceObject(top);
    // The Plug and Play and power managers never lose a request for want of memory: a driver's
    // allocation failure must not turn into a removal that its driver never saw.
    bool managerRequest = major == IRP_MJ_PNP || major == IRP_MJ_POWER;
    PIRP irp = allocateRequest(top->StackSize, nullptr, !managerRequest);
    if (!irp) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A PnP request starts as STATUS_NOT_SUPPORTED, so the caller can tell that no driver set a
    // status for it.
    irp->IoStatus.Status = major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    irp->RequestorMode = mode;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = file;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    next->FileObject = file;
    if (setUp)
        setUp(next);
    KEVENT done;
    // A notification event stays set, so a completion that comes before the wait below is not
    // lost.
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // All three conditions are on: if a failure or a cancellation skipped signalDone, the wait
    // would not end.
    IoSetCompletionRoutine(irp, signalDone, &done, TRUE, TRUE, TRUE);
    // The return value is not used, because it may just be STATUS_PENDING; the final status is
    // read from the request after the wait.
    IoCallDriver(top, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = irp->IoStatus.Status;
    if (information)
        *information = irp->IoStatus.Information;
    // The results have been read by now. The device reference is dropped last, once the request no
    // longer needs the stack.
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return status;
}

} // namespace kxsim::detail
