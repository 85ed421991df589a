// The internal requests a function driver sends to its device: request blocks, which the bus
// holds until bus time, and the port requests, which it answers at once.
#include "sim/usb/bus_internal.h"

namespace kxsim::usb {

namespace {
struct UrbShape {
    USHORT function;
    // Compared with the length in the header before any field specific to the function is read,
    // because the caller may have allocated only a part of the union.
    USHORT minimumLength;
    // Transfers wait in their pipe's queue, everything else on the default pipe's.
    bool onPipe;
};

// A function needs a row here to get past submitUrb, so one added to the control table alone would
// never reach the bus. Select configuration and isochronous sizes leave out the one trailing array
// element built into the structure; the isochronous length is checked against its packet count in
// chooseQueue.
constexpr UrbShape kShapes[] = {
    {URB_FUNCTION_SELECT_CONFIGURATION,
     sizeof(_URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION), false},
    {URB_FUNCTION_ABORT_PIPE, sizeof(_URB_PIPE_REQUEST), false},
    {URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, sizeof(_URB_PIPE_REQUEST), false},
    {URB_FUNCTION_CONTROL_TRANSFER, sizeof(_URB_CONTROL_TRANSFER), false},
    {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), false},
    {URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), false},
    {URB_FUNCTION_SET_FEATURE_TO_DEVICE, sizeof(_URB_CONTROL_FEATURE_REQUEST), false},
    {URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, sizeof(_URB_CONTROL_FEATURE_REQUEST), false},
    {URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE, sizeof(_URB_CONTROL_FEATURE_REQUEST), false},
    {URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, sizeof(_URB_CONTROL_FEATURE_REQUEST), false},
    {URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_VENDOR_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_VENDOR_ENDPOINT, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_VENDOR_OTHER, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_CLASS_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_CLASS_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_CLASS_ENDPOINT, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_CLASS_OTHER, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), false},
    {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), true},
    {URB_FUNCTION_ISOCH_TRANSFER, sizeof(_URB_ISOCH_TRANSFER) - sizeof(USBD_ISO_PACKET_DESCRIPTOR),
     true},
};

const UrbShape* shapeOf(USHORT function)
{
    for (const UrbShape& shape : kShapes) {
        if (shape.function == function)
            return &shape;
    }
    return nullptr;
}

// Must be called without the port's lock, since completion can run the driver's own code. The
// request block may be null.
NTSTATUS completeNow(PIRP irp, PURB urb, NTSTATUS status, USBD_STATUS urbStatus)
{
    completeAll({{irp, urb, status, urbStatus}});
    return status;
}

// Searches by pointer identity. False means that the request was not in this queue, so the caller
// must not complete it on the strength of this search.
bool forget(std::deque<Pending>& queue, PIRP irp)
{
    for (auto at = queue.begin(); at != queue.end(); ++at) {
        if (at->irp == irp) {
            queue.erase(at);
            return true;
        }
    }
    return false;
}

// Called with the cancel spin lock held; races with the frame clock, which clears the routine
// before it completes a request, so exactly one of the two completes it.
VOID NTAPI cancelRequest(PDEVICE_OBJECT pdo, PIRP irp)
{
    // Given back first, at the level saved in the request, so that the system-wide cancel lock is
    // not held while waiting for the port's lock.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Port::State& state = extensionOf(pdo)->port->state();
    auto* urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    KIRQL irql;
    KeAcquireSpinLock(&state.lock, &irql);
    bool found = forget(state.control, irp);
    for (auto& pipe : state.pipes)
        found = found || forget(pipe->queue, irp);
    KeReleaseSpinLock(&state.lock, irql);
    // Completion follows the release of the port's lock, because the driver's completion routine
    // may submit a new request and need that same lock.
    if (found)
        completeAll({{irp, urb, STATUS_CANCELLED, USBD_STATUS_CANCELED}});
}

// The caller holds the port's lock, which keeps the frame clock and cancelRequest away from the
// entry until it is fully set up.
NTSTATUS holdForBusTime(Port& port, PIRP irp, PURB urb, std::deque<Pending>& queue)
{
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    // Stamped with the current frame, which makes the next frame the first that can serve it.
    queue.push_back({irp, urb, port.bus().frameNumber()});
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, cancelRequest);
    // The request may have been cancelled before a routine was set, in which case nobody else will
    // act on it. Getting the routine back means it is ours, and it is still the last entry because
    // the lock is held. Getting null means cancelRequest has been called and will find the entry
    // once the lock is free, so the answer stays pending.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        queue.pop_back();
        return STATUS_CANCELLED;
    }
    return STATUS_PENDING;
}

// Under the lock: the queue the request waits in, or an error for the request block.
USBD_STATUS chooseQueue(Port& port, PURB urb, const UrbShape& shape, std::deque<Pending>*& queue)
{
    Port::State& state = port.state();
    queue = &state.control;
    if (!shape.onPipe)
        return USBD_STATUS_SUCCESS;
    // Bulk and isochronous blocks both keep the pipe handle directly after the header, so this
    // view serves to find the pipe for either kind.
    auto& transfer = urb->UrbBulkOrInterruptTransfer;
    Pipe* pipe = state.findPipe(transfer.PipeHandle);
    // The refusal is asked for only when the handle names a pipe, and then gives the same error as
    // an unknown handle.
    if (!pipe || state.takeRefusal(pipe->endpoint))
        return USBD_STATUS_INVALID_PIPE_HANDLE;
    queue = &pipe->queue;
    if (shape.function != URB_FUNCTION_ISOCH_TRANSFER)
        return pipe->type == UsbdPipeTypeIsochronous ? USBD_STATUS_INVALID_PARAMETER
                                                     : USBD_STATUS_SUCCESS;
    // The size macro counts the whole structure plus one descriptor per packet, while the
    // structure already holds one, hence the subtraction. For 8 packets the length must cover the
    // fixed part and 8 descriptors.
    auto& iso = urb->UrbIsochronousTransfer;
    if (pipe->type != UsbdPipeTypeIsochronous ||
        urb->UrbHeader.Length < GET_ISO_URB_SIZE(iso.NumberOfPackets) - sizeof(iso.IsoPacket))
        return USBD_STATUS_INVALID_PARAMETER;
    // Comes last because it writes to the request block and advances the pipe's next frame, which
    // a request refused by the checks above must not do.
    return scheduleIsochronous(*pipe, iso, port.bus().frameNumber(),
                               port.device().speed() == devices::Speed::High);
}

NTSTATUS submitUrb(Port& port, PIRP irp, PURB urb)
{
    if (!urb)
        return completeNow(irp, nullptr, STATUS_INVALID_PARAMETER, USBD_STATUS_SUCCESS);
    const UrbShape* shape = shapeOf(urb->UrbHeader.Function);
    if (!shape)
        return completeNow(irp, urb, STATUS_NOT_SUPPORTED, USBD_STATUS_INVALID_URB_FUNCTION);
    if (urb->UrbHeader.Length < shape->minimumLength)
        return completeNow(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    Port::State& state = port.state();
    KIRQL irql;
    KeAcquireSpinLock(&state.lock, &irql);
    // The device may have left since the dispatch looked: its requests were failed under this
    // lock, and one that comes after them must not wait in a queue that nothing runs any more.
    if (!port.connected()) {
        // The lock is not recursive: completing while holding it would deadlock if the driver's
        // completion routine submitted again.
        KeReleaseSpinLock(&state.lock, irql);
        return completeNow(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
    }
    std::deque<Pending>* queue = nullptr;
    USBD_STATUS urbStatus = chooseQueue(port, urb, *shape, queue);
    NTSTATUS status =
        USBD_SUCCESS(urbStatus) ? holdForBusTime(port, irp, urb, *queue) : STATUS_INVALID_PARAMETER;
    KeReleaseSpinLock(&state.lock, irql);
    // Once the lock is released the frame clock may already have completed the request, so neither
    // it nor the request block may be touched here.
    if (status == STATUS_PENDING)
        return status;
    if (status == STATUS_CANCELLED) {
        // Already marked pending: it is answered through its completion alone.
        completeNow(irp, urb, status, USBD_STATUS_CANCELED);
        return STATUS_PENDING;
    }
    return completeNow(irp, urb, status, urbStatus);
}

NTSTATUS portStatus(PIRP irp)
{
    auto* bits =
        static_cast<PULONG>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    // Argument1 holds a pointer to the caller's ULONG for this code, not a request block. The bits
    // set are constant, since dispatchInternalControl has already turned away a device that is
    // gone.
    if (!bits)
        return STATUS_INVALID_PARAMETER;
    *bits = USBD_PORT_ENABLED | USBD_PORT_CONNECTED;
    return STATUS_SUCCESS;
}

NTSTATUS resetPort(Port& port)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        detail::fault("usb: IOCTL_INTERNAL_USB_RESET_PORT above PASSIVE_LEVEL");
    KIRQL irql;
    KeAcquireSpinLock(&port.state().lock, &irql);
    restoreConfiguration(port);
    KeReleaseSpinLock(&port.state().lock, irql);
    return STATUS_SUCCESS;
}

NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    // None of the requests here returns anything through Information; byte counts travel in the
    // request block instead.
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}
} // namespace

// The direct pointer wins when both are given. The result can be null, either because neither was
// given or because mapping the list failed, so callers test it before moving bytes.
uint8_t* transferBytes(PVOID buffer, PMDL mdl)
{
    if (buffer)
        return static_cast<uint8_t*>(buffer);
    if (mdl)
        return static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    return nullptr;
}

bool finish(std::deque<Pending>& queue, std::deque<Pending>::iterator at,
            std::vector<Finished>& done, NTSTATUS status, USBD_STATUS urbStatus)
{
    // The exchange is atomic and decides who owns the request. Null means cancellation has already
    // taken the routine, so the entry stays in the queue for cancelRequest. The port's lock must
    // be held.
    if (!IoSetCancelRoutine(at->irp, nullptr))
        return false;
    // Copied out before the erase, which destroys the entry. The request itself is completed later
    // by completeAll.
    done.push_back({at->irp, at->urb, status, urbStatus});
    queue.erase(at);
    return true;
}

void completeAll(const std::vector<Finished>& done)
{
    for (const Finished& request : done) {
        // Written before completion, because the driver may free or reuse the block as soon as its
        // request completes.
        if (request.urb)
            request.urb->UrbHeader.Status = request.urbStatus;
        complete(request.irp, request.status);
    }
}

void failEverything(Port& port, NTSTATUS status, USBD_STATUS urbStatus)
{
    Port::State& state = port.state();
    std::vector<Finished> done;
    // This form does not raise the interrupt level, so the caller must already be at
    // DISPATCH_LEVEL.
    KeAcquireSpinLockAtDpcLevel(&state.lock);
    auto drain = [&](std::deque<Pending>& queue) {
        for (auto at = queue.begin(); at != queue.end();) {
            // Requests being cancelled are stepped over and stay queued. Each success shortens the
            // queue and restarts the scan, so the loop ends when only such entries remain, or
            // none.
            if (!finish(queue, at, done, status, urbStatus))
                ++at;
            else
                at = queue.begin();
        }
    };
    drain(state.control);
    for (auto& pipe : state.pipes)
        drain(pipe->queue);
    KeReleaseSpinLockFromDpcLevel(&state.lock);
    completeAll(done);
}

NTSTATUS dispatchInternalControl(PDEVICE_OBJECT pdo, PIRP irp)
{
    PdoExtension* extension = extensionOf(pdo);
    auto* stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    // Checked before the port is used. Argument1 is taken as a request block only for the submit
    // code; for the others it may point to something else, and a status must not be written into
    // it.
    if (extension->gone) {
        PURB urb = code == IOCTL_INTERNAL_USB_SUBMIT_URB
                       ? static_cast<PURB>(stack->Parameters.Others.Argument1)
                       : nullptr;
        return completeNow(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
    }
    Port& port = *extension->port;
    switch (code) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        return submitUrb(port, irp, static_cast<PURB>(stack->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS:
        return complete(irp, portStatus(irp));
    case IOCTL_INTERNAL_USB_RESET_PORT:
        return complete(irp, resetPort(port));
    case IOCTL_INTERNAL_USB_CYCLE_PORT:
        port.bus().cycle(port);
        return complete(irp, STATUS_SUCCESS);
    default:
        return complete(irp, STATUS_NOT_SUPPORTED);
    }
}

} // namespace kxsim::usb
