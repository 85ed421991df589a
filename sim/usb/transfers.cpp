// One frame of bus time on a port: the default pipe first, then every pipe's transfers. Bulk
// and interrupt transfers move packets up to the frame's budget; isochronous transfers move the
// packets scheduled on this frame. Buffers are read and written here, packet by packet, and the
// frame's completions all follow once the port's lock is released.
#include "sim/usb/bus_internal.h"

#include <algorithm>

namespace kxsim::usb {

namespace {
using devices::Handshake;

// Packets one bulk pipe may move in a frame. With 64-byte packets, 19 make 1216 bytes; at high
// speed 8 microframes of 13 packets make 104.
constexpr ULONG kFullSpeedBulkPackets = 19;
constexpr ULONG kHighSpeedBulkPackets = 8 * 13;
// Bit 7 of an endpoint address gives the direction, set for transfers towards the host.
constexpr uint8_t kEndpointIn = 0x80;
constexpr ULONG kMostPackets = 1024;

bool isIn(const Pipe& pipe)
{
    return pipe.endpoint & kEndpointIn;
}

ULONG packetBudget(const Pipe& pipe, devices::Speed speed)
{
    if (pipe.type == UsbdPipeTypeInterrupt)
        return 1;
    return speed == devices::Speed::High ? kHighSpeedBulkPackets : kFullSpeedBulkPackets;
}

// The high-speed interval is an exponent counted in microframes: 1 gives 8 packets a frame, 2
// gives 4, 3 gives 2 and 4 gives 1. Excluding 0 also keeps the shift count from wrapping below
// zero.
ULONG packetsPerFrame(const Pipe& pipe, bool highSpeed)
{
    if (!highSpeed || pipe.interval == 0 || pipe.interval > 4)
        return 1;
    return 8u >> (pipe.interval - 1);
}

// Moves one packet of a bulk or interrupt transfer. False when the endpoint answered NAK.
bool movePacket(devices::Device& device, const Pipe& pipe, Pending& request, uint32_t frame,
                Handshake& handshake, bool& ended)
{
    auto& t = request.urb->UrbBulkOrInterruptTransfer;
    uint8_t* bytes = transferBytes(t.TransferBuffer, t.TransferBufferMDL);
    // A transfer of 150 bytes with 64-byte packets goes as 64, 64 and 22. A zero-length transfer
    // still moves one empty packet.
    ULONG chunk = std::min<ULONG>(pipe.maxPacket, t.TransferBufferLength - request.done);
    std::span<uint8_t> packet(bytes + request.done, chunk);
    if (isIn(pipe)) {
        devices::PacketAnswer answer = device.givePacket(pipe.endpoint, frame, packet);
        handshake = answer.handshake;
        chunk = static_cast<ULONG>(answer.bytes);
        // A short packet ends an IN transfer even if the buffer has room left. The flag means
        // something only with an ACK; runBulk looks at the handshake first.
        ended = chunk < pipe.maxPacket;
    } else {
        handshake = device.takePacket(pipe.endpoint, frame, packet);
    }
    if (handshake != Handshake::Ack)
        return false;
    request.done += chunk;
    // Reaching the requested length ends the transfer in either direction. An OUT transfer of 128
    // bytes in 64-byte packets ends after two, with no empty packet added.
    ended = ended || request.done == t.TransferBufferLength;
    return true;
}

void runBulk(Port& port, Pipe& pipe, uint32_t frame, std::vector<Finished>& done)
{
    // Shared by all transfers waiting on the pipe, so several small ones can finish in one frame.
    // Only acknowledged packets are charged to it.
    ULONG budget = packetBudget(pipe, port.device().speed());
    while (!pipe.queue.empty() && budget > 0) {
        auto at = pipe.queue.begin();
        if (framesBetween(at->submittedFrame, frame) <= 0)
            return;
        auto& t = at->urb->UrbBulkOrInterruptTransfer;
        // On a halted pipe every waiting transfer that is due fails here without reaching the
        // device, until resetPipe clears the flag. This costs no budget, so the queue can empty in
        // a single frame.
        if (pipe.halted ||
            (t.TransferBufferLength && !transferBytes(t.TransferBuffer, t.TransferBufferMDL))) {
            USBD_STATUS why = pipe.halted ? USBD_STATUS_HALTED : USBD_STATUS_INVALID_PARAMETER;
            if (!finish(pipe.queue, at, done, STATUS_UNSUCCESSFUL, why))
                return;
            continue;
        }
        Handshake handshake = Handshake::Ack;
        bool ended = false;
        while (budget > 0 && !ended &&
               movePacket(port.device(), pipe, *at, frame, handshake, ended))
            --budget;
        if (handshake == Handshake::Stall)
            pipe.halted = true;
        // The transfer stays at the head and resumes from its done count. At full speed, 2000
        // bytes in 64-byte packets move 1216 in the first frame and the other 784, in 13 packets,
        // in the next.
        if (handshake == Handshake::Nak || (!ended && handshake == Handshake::Ack))
            return;
        // Reports the bytes actually moved, also when a stall or a missing response cut the
        // transfer short.
        t.TransferBufferLength = at->done;
        bool ok = handshake == Handshake::Ack;
        if (!finish(pipe.queue, at, done, ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL,
                    ok                              ? USBD_STATUS_SUCCESS
                    : handshake == Handshake::Stall ? USBD_STATUS_HALTED
                                                    : USBD_STATUS_XACT_ERROR))
            return;
    }
}

// The bytes of packet n: up to the next packet's offset, or the buffer's end for the last.
ULONG packetLength(const _URB_ISOCH_TRANSFER& t, ULONG n)
{
    // With offsets 0, 100 and 300 in a buffer of 400 bytes, the lengths are 100, 200 and 100.
    // Offsets that do not ascend, or an end beyond the buffer, give 0.
    ULONG end = n + 1 < t.NumberOfPackets ? t.IsoPacket[n + 1].Offset : t.TransferBufferLength;
    ULONG offset = t.IsoPacket[n].Offset;
    return end > offset && end <= t.TransferBufferLength ? end - offset : 0;
}

USBD_STATUS isoPacketStatus(Handshake handshake)
{
    switch (handshake) {
    case Handshake::Stall:
        return USBD_STATUS_STALL_PID;
    case Handshake::NoResponse:
        return USBD_STATUS_DEV_NOT_RESPONDING;
    default:
        // Covers NAK as well as ACK: isochronous packets are not retried, so an endpoint with
        // nothing to give yields a successful packet, of length 0 for IN.
        return USBD_STATUS_SUCCESS;
    }
}

void moveIsoPacket(devices::Device& device, const Pipe& pipe, _URB_ISOCH_TRANSFER& t, ULONG n,
                   uint32_t frame)
{
    USBD_ISO_PACKET_DESCRIPTOR& packet = t.IsoPacket[n];
    uint8_t* bytes = transferBytes(t.TransferBuffer, t.TransferBufferMDL);
    ULONG length = std::min<ULONG>(packetLength(t, n), pipe.maxPacket);
    // A zero length alone is acceptable and moves an empty packet; it is refused only when the
    // offset lies beyond the buffer.
    if (!bytes || (length == 0 && packet.Offset > t.TransferBufferLength)) {
        packet.Status = USBD_STATUS_INVALID_PARAMETER;
        return;
    }
    std::span<uint8_t> room(bytes + packet.Offset, length);
    if (isIn(pipe)) {
        devices::PacketAnswer answer = device.givePacket(pipe.endpoint, frame, room);
        packet.Length = answer.handshake == Handshake::Ack ? static_cast<ULONG>(answer.bytes) : 0;
        packet.Status = isoPacketStatus(answer.handshake);
    } else {
        packet.Status = isoPacketStatus(device.takePacket(pipe.endpoint, frame, room));
    }
}

// Serves the packets due in this frame; true once the transfer's last frame has passed.
bool runIsoTransfer(Port& port, const Pipe& pipe, _URB_ISOCH_TRANSFER& t, uint32_t frame)
{
    ULONG perFrame = packetsPerFrame(pipe, port.device().speed() == devices::Speed::High);
    int32_t due = framesBetween(t.StartFrame, frame);
    // Before the start frame the index begins at the packet count, so nothing moves. With 8
    // packets a frame, the start frame serves packets 0 to 7 and two frames later it is 16 to 23.
    for (ULONG n = due < 0 ? t.NumberOfPackets : static_cast<ULONG>(due) * perFrame;
         n < t.NumberOfPackets && n < (static_cast<ULONG>(due) + 1) * perFrame; ++n)
        moveIsoPacket(port.device(), pipe, t, n, frame);
    ULONG frames = (t.NumberOfPackets + perFrame - 1) / perFrame;
    // With 16 packets at 8 a frame there are 2 frames, so this turns true one frame after the
    // start. A start frame already in the past also gets here, its missed packets keeping the late
    // status set at scheduling.
    return due >= 0 && static_cast<ULONG>(due) + 1 >= frames;
}

void runIsochronous(Port& port, Pipe& pipe, uint32_t frame, std::vector<Finished>& done)
{
    // Unlike the bulk queue, a transfer that is not finished does not stop the scan, because each
    // one has its own start frame.
    for (auto at = pipe.queue.begin(); at != pipe.queue.end();) {
        auto& t = at->urb->UrbIsochronousTransfer;
        if (!runIsoTransfer(port, pipe, t, frame)) {
            ++at;
            continue;
        }
        t.ErrorCount = 0;
        for (ULONG n = 0; n < t.NumberOfPackets; ++n)
            t.ErrorCount += USBD_SUCCESS(t.IsoPacket[n].Status) ? 0 : 1;
        // One good packet is enough for success: 7 errors in 8 packets succeed with an error count
        // of 7. The count cannot be zero, as scheduleIsochronous refuses empty transfers.
        bool failed = t.ErrorCount == t.NumberOfPackets;
        if (finish(pipe.queue, at, done, failed ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS,
                   failed ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS))
            at = pipe.queue.begin();
        else
            ++at;
    }
}
} // namespace

USBD_STATUS scheduleIsochronous(Pipe& pipe, _URB_ISOCH_TRANSFER& t, uint32_t frame, bool highSpeed)
{
    ULONG perFrame = packetsPerFrame(pipe, highSpeed);
    // Transfers must fill whole frames, so that the next one can start on a frame boundary: with 8
    // packets a frame, 16 are accepted and 12 are not.
    if (t.NumberOfPackets == 0 || t.NumberOfPackets > kMostPackets ||
        t.NumberOfPackets % perFrame != 0)
        return USBD_STATUS_INVALID_PARAMETER;
    // Follows directly on the previous transfer while its end is still ahead, otherwise starts at
    // the coming frame. In frame 100, a next frame of 105 gives 105, and one of 100 gives 101.
    if (t.TransferFlags & USBD_START_ISO_TRANSFER_ASAP)
        t.StartFrame = pipe.haveNextFrame && framesBetween(frame, pipe.nextFrame) > 0
                           ? pipe.nextFrame
                           : frame + 1;
    else if (std::abs(framesBetween(frame, t.StartFrame)) > USBD_ISO_START_FRAME_RANGE)
        return USBD_STATUS_BAD_START_FRAME;
    ULONG frames = t.NumberOfPackets / perFrame;
    // The current frame is already on the wire: its packets and those before it are late.
    for (ULONG n = 0; n < t.NumberOfPackets; ++n) {
        // With one packet a frame, a start of 98 submitted in frame 100 makes packets 0, 1 and 2
        // late and leaves packet 3 as the first to be moved.
        bool late = framesBetween(frame, t.StartFrame + n / perFrame) <= 0;
        // Both values are error codes, so a packet that is never moved counts as an error when the
        // transfer ends.
        t.IsoPacket[n].Status = late ? USBD_STATUS_ISO_NA_LATE_USBPORT : USBD_STATUS_NOT_ACCESSED;
        if (late || (t.TransferFlags & USBD_TRANSFER_DIRECTION_IN))
            t.IsoPacket[n].Length = 0;
    }
    // The first frame after this transfer: a start of 101 lasting 10 frames gives 111.
    pipe.nextFrame = t.StartFrame + frames;
    pipe.haveNextFrame = true;
    t.ErrorCount = 0;
    return USBD_STATUS_SUCCESS;
}

void runFrame(Port& port, uint32_t frame)
{
    port.device().startOfFrame(frame);
    Port::State& state = port.state();
    std::vector<Finished> done;
    KeAcquireSpinLockAtDpcLevel(&state.lock);
    // Runs before the pipes are walked, so a pipe reset here already works in this frame, and the
    // loop below sees the pipe list as control requests left it.
    runControl(port, frame, done);
    for (auto& pipe : state.pipes) {
        if (pipe->type == UsbdPipeTypeIsochronous)
            runIsochronous(port, *pipe, frame, done);
        else
            runBulk(port, *pipe, frame, done);
    }
    KeReleaseSpinLockFromDpcLevel(&state.lock);
    completeAll(done);
}

} // namespace kxsim::usb
