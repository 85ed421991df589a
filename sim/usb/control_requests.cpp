// The default pipe at bus time: each request block queued before the frame becomes a setup
// packet for the device (or, for pipe and configuration requests, the bus's own work), in order.
// A device that answers NAK holds up the requests behind it until a later frame.
#include "sim/usb/bus_internal.h"

#include <algorithm>

namespace kxsim::usb {

namespace {
using devices::Handshake;
using devices::SetupPacket;

// Selects the member of the request block union that stageOf reads, so a table row with the wrong
// form would make it interpret one structure's bytes as another's.
enum class Form { Descriptor, Feature, VendorOrClass, Raw };

struct ControlFunction {
    USHORT function;
    Form form;
    // bmRequestType without the direction bit.
    uint8_t requestType;
    // Zero in the vendor, class and raw rows, where the request code comes from the request block
    // itself and this field is not read.
    uint8_t request;
};

// The type sits in bits 5 and 6 and the recipient in the low bits, so the two can be joined with
// OR: a vendor request to an interface is 0x40 | 1 = 0x41, and 0xC1 once the IN bit is added.
constexpr uint8_t kStandard = 0x00, kClass = 0x20, kVendor = 0x40;
constexpr uint8_t kToDevice = 0, kToInterface = 1, kToEndpoint = 2, kToOther = 3;
constexpr uint8_t kDeviceToHost = 0x80;
constexpr uint8_t kClearFeature = 0x01, kSetFeature = 0x03, kGetDescriptor = 0x06;
constexpr uint16_t kEndpointHalt = 0;

// Searched by function code. Select configuration, abort pipe and reset pipe are absent because
// serve handles them before it looks here; any other function without a row ends as an invalid
// function.
constexpr ControlFunction kControlFunctions[] = {
    {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, Form::Descriptor, kStandard | kToDevice,
     kGetDescriptor},
    {URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, Form::Descriptor, kStandard | kToInterface,
     kGetDescriptor},
    {URB_FUNCTION_SET_FEATURE_TO_DEVICE, Form::Feature, kStandard | kToDevice, kSetFeature},
    {URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, Form::Feature, kStandard | kToDevice, kClearFeature},
    {URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE, Form::Feature, kStandard | kToInterface,
     kClearFeature},
    {URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, Form::Feature, kStandard | kToEndpoint, kClearFeature},
    {URB_FUNCTION_VENDOR_DEVICE, Form::VendorOrClass, kVendor | kToDevice, 0},
    {URB_FUNCTION_VENDOR_INTERFACE, Form::VendorOrClass, kVendor | kToInterface, 0},
    {URB_FUNCTION_VENDOR_ENDPOINT, Form::VendorOrClass, kVendor | kToEndpoint, 0},
    {URB_FUNCTION_VENDOR_OTHER, Form::VendorOrClass, kVendor | kToOther, 0},
    {URB_FUNCTION_CLASS_DEVICE, Form::VendorOrClass, kClass | kToDevice, 0},
    {URB_FUNCTION_CLASS_INTERFACE, Form::VendorOrClass, kClass | kToInterface, 0},
    {URB_FUNCTION_CLASS_ENDPOINT, Form::VendorOrClass, kClass | kToEndpoint, 0},
    {URB_FUNCTION_CLASS_OTHER, Form::VendorOrClass, kClass | kToOther, 0},
    {URB_FUNCTION_CONTROL_TRANSFER, Form::Raw, 0, 0},
};

// A setup packet and where the data stage lives in the request block.
struct ControlStage {
    SetupPacket setup;
    // Points into the request block, so the count of bytes received can be written back. Null
    // means the request has no data stage at all.
    ULONG* length = nullptr;
    uint8_t* bytes = nullptr;
};

uint16_t length16(ULONG length)
{
    // The setup packet's length field has 16 bits. Clamping turns 70000 into 65535, where a plain
    // cast would wrap it to 4464.
    return static_cast<uint16_t>(std::min<ULONG>(length, 0xffff));
}

ControlStage rawStage(_URB_CONTROL_TRANSFER& t)
{
    const UCHAR* s = t.SetupPacket;
    // The value and index are little-endian in the raw packet: bytes 0x02, 0x03 become 0x0302. The
    // length is taken from the transfer buffer length, not from bytes 6 and 7 of the caller's
    // packet.
    SetupPacket setup{s[0], s[1], static_cast<uint16_t>(s[2] | s[3] << 8),
                      static_cast<uint16_t>(s[4] | s[5] << 8), length16(t.TransferBufferLength)};
    return {setup, &t.TransferBufferLength, transferBytes(t.TransferBuffer, t.TransferBufferMDL)};
}

ControlStage stageOf(const ControlFunction& kind, URB& urb)
{
    if (kind.form == Form::Raw)
        return rawStage(urb.UrbControlTransfer);
    if (kind.form == Form::Descriptor) {
        auto& d = urb.UrbControlDescriptorRequest;
        // Descriptor requests are always IN. The value carries the type in its high byte and the
        // index in its low byte, so type 3 with index 2 gives 0x0302.
        SetupPacket setup{static_cast<uint8_t>(kDeviceToHost | kind.requestType), kind.request,
                          static_cast<uint16_t>(d.DescriptorType << 8 | d.Index), d.LanguageId,
                          length16(d.TransferBufferLength)};
        return {setup, &d.TransferBufferLength,
                transferBytes(d.TransferBuffer, d.TransferBufferMDL)};
    }
    if (kind.form == Form::Feature) {
        auto& f = urb.UrbControlFeatureRequest;
        // Length and bytes keep their null defaults, which makes transact skip both the buffer
        // check and the copy back.
        return {{kind.requestType, kind.request, f.FeatureSelector, f.Index, 0}};
    }
    auto& v = urb.UrbControlVendorClassRequest;
    // Table rows leave out the direction for vendor and class requests; only the caller's transfer
    // flags know it.
    uint8_t direction = (v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? kDeviceToHost : 0;
    SetupPacket setup{
        static_cast<uint8_t>(direction | kind.requestType | v.RequestTypeReservedBits), v.Request,
        v.Value, v.Index, length16(v.TransferBufferLength)};
    return {setup, &v.TransferBufferLength, transferBytes(v.TransferBuffer, v.TransferBufferMDL)};
}

const ControlFunction* controlFunction(USHORT function)
{
    for (const ControlFunction& kind : kControlFunctions) {
        if (kind.function == function)
            return &kind;
    }
    return nullptr;
}

struct Outcome {
    // False leaves the request queued, to be sent again in a later frame; the two statuses then go
    // unused.
    bool answered;
    NTSTATUS status;
    USBD_STATUS urbStatus;
};

constexpr Outcome kSucceeded{true, STATUS_SUCCESS, USBD_STATUS_SUCCESS};

Outcome failed(USBD_STATUS urbStatus)
{
    return {true, STATUS_UNSUCCESSFUL, urbStatus};
}

// The data stage: OUT data is read from the buffer now, IN data written into it now.
Outcome transact(devices::Device& device, const ControlStage& stage)
{
    ULONG length = stage.length ? *stage.length : 0;
    // A missing buffer matters only when bytes are to be moved. A zero-length request without a
    // buffer is valid and still reaches the device.
    if (length && !stage.bytes)
        return {true, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER};
    std::span<const uint8_t> out;
    // For IN requests and empty OUT requests the span stays empty. The span uses the clamped setup
    // length, so the device is never offered more than the packet announces.
    if (!stage.setup.isIn() && length)
        out = {stage.bytes, stage.setup.length};
    devices::ControlReply reply = device.control(stage.setup, out);
    switch (reply.handshake) {
    case Handshake::Nak:
        // Nothing in the request block has changed yet, so the same setup packet can be built and
        // sent again in the next frame.
        return {false, STATUS_PENDING, USBD_STATUS_PENDING};
    case Handshake::Stall:
        return failed(USBD_STATUS_HALTED);
    case Handshake::NoResponse:
        return failed(USBD_STATUS_XACT_ERROR);
    case Handshake::Ack:
        break;
    }
    if (stage.setup.isIn() && stage.length) {
        // The device may return more or less than was asked. If 18 bytes were requested and it
        // returns 64, 18 are copied; if it returns 9, the caller's length becomes 9.
        ULONG given = std::min<ULONG>(static_cast<ULONG>(reply.data.size()), stage.setup.length);
        std::copy_n(reply.data.begin(), given, stage.bytes);
        *stage.length = given;
    }
    return kSucceeded;
}

Outcome resetPipe(Port& port, Pipe& pipe)
{
    pipe.halted = false;
    // Forgets where the isochronous stream had got to, so the next transfer sent as soon as
    // possible starts at the coming frame instead of following on from the old ones.
    pipe.haveNextFrame = false;
    // Isochronous endpoints have no halt condition in USB, so only the other types need the
    // device's own halt cleared along with the pipe's flag.
    if (pipe.type != UsbdPipeTypeIsochronous) {
        SetupPacket clear{kStandard | kToEndpoint, kClearFeature, kEndpointHalt, pipe.endpoint, 0};
        port.device().control(clear, {});
    }
    return kSucceeded;
}

// Runs with the port's lock held. The done list is passed on so that requests ended as a side
// effect can be completed later with the rest, after the lock is released.
Outcome serve(Port& port, URB& urb, std::vector<Finished>& done)
{
    USHORT function = urb.UrbHeader.Function;
    if (function == URB_FUNCTION_SELECT_CONFIGURATION) {
        USBD_STATUS status = selectConfiguration(port, urb.UrbSelectConfiguration, done);
        return USBD_SUCCESS(status) ? kSucceeded : Outcome{true, STATUS_INVALID_PARAMETER, status};
    }
    if (function == URB_FUNCTION_ABORT_PIPE ||
        function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) {
        Pipe* pipe = port.state().findPipe(urb.UrbPipeRequest.PipeHandle);
        if (!pipe)
            return {true, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE};
        if (function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL)
            return resetPipe(port, *pipe);
        // Whatever this adds to the done list stands ahead of the abort request itself, which
        // runControl appends only after serve returns.
        abortPipe(*pipe, done);
        return kSucceeded;
    }
    const ControlFunction* kind = controlFunction(function);
    if (!kind)
        return {true, STATUS_NOT_SUPPORTED, USBD_STATUS_INVALID_URB_FUNCTION};
    return transact(port.device(), stageOf(*kind, urb));
}
} // namespace

void runControl(Port& port, uint32_t frame, std::vector<Finished>& done)
{
    auto& queue = port.state().control;
    for (auto at = queue.begin(); at != queue.end();) {
        // A request is served in a frame after the one it was submitted in: submitted in 100, it
        // runs in 101 at the earliest. The queue is in order of submission, so the requests behind
        // this one are no older and the scan can stop.
        if (framesBetween(at->submittedFrame, frame) <= 0)
            return;
        Outcome outcome = serve(port, *at->urb, done);
        if (!outcome.answered)
            return;
        // Finishing erases the entry, which invalidates the deque iterator, so the scan restarts
        // at the front. When finish refuses, cancellation owns the request and the entry is left
        // for it to remove.
        if (finish(queue, at, done, outcome.status, outcome.urbStatus))
            at = queue.begin();
        else
            ++at;
    }
}

} // namespace kxsim::usb
