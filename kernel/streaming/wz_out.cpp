// The OUT side of the small families' pipes: the port and control queues and the senders that
// pack them into packets. A sender runs on whichever path kicked it (a MIDI write, a control
// write, an OUT completion), up to DISPATCH_LEVEL; the queue lock serialises the queues and is
// released before a packet is passed down. Each completion gives its block back before it looks
// at the queues again, and each writer queues before it looks for a free block, so bytes queued
// while a packet completes are always sent by one of the two.
#include "kernel/device/kx_device.h"
#include "kernel/device/usb_descriptors.h"
#include "kernel/streaming/wz.h"
#include "shared/kernel/ke_wait.h"

namespace {
constexpr ULONG kPortBytesPerPacket = 4;
constexpr ULONG kOnePortBytesPerPacket = 8; // byte 8 is the control byte
constexpr ULONG kControlByteOffset = 8;
constexpr LONG kControlRetryMs = 20;
constexpr ULONG kBulkAlignment = 4;

ULONG smaller(ULONG a, LONG b)
{
    return b <= 0 ? 0 : (a < ULONG(b) ? a : ULONG(b));
}
} // namespace

ULONG Wz::writeMidiPort1(const UCHAR* bytes, ULONG count)
{
    return writeQueue(mcPort1, bytes, count);
}

ULONG Wz::writeMidiPort2(const UCHAR* bytes, ULONG count)
{
    return writeQueue(mcPort2, bytes, count);
}

template <typename Queue>
ULONG Wz::writeQueue(Queue& queue, const UCHAR* bytes, ULONG count)
{
    KIRQL irql;
    KeAcquireSpinLock(&mQueueLock, &irql);
    const ULONG taken = queue.write(bytes, count);
    KeReleaseSpinLock(&mQueueLock, irql);
    if (taken > 0)
        runSender();
    return taken;
}

NTSTATUS Wz::writeControlBytes(const UCHAR* bytes, ULONG count)
{
    if (!bytes || count == 0 || !mbStarted)
        return STATUS_SUCCESS;
    for (ULONG pass = 0; pass < kWzMaxWritePasses; ++pass) {
        KIRQL irql;
        KeAcquireSpinLock(&mQueueLock, &irql);
        const ULONG taken = mControlQueue.write(bytes, count);
        KeReleaseSpinLock(&mQueueLock, irql);
        bytes += taken;
        count -= taken;
        runSender();
        if (count == 0)
            return STATUS_SUCCESS;
        KeSleep(kControlRetryMs);
        if (!mbStarted)
            return STATUS_SUCCESS;
    }
    return STATUS_INVALID_DEVICE_STATE;
}

void Wz::runSender()
{
    Sender sender = mSender;
    if (sender)
        (this->*sender)();
}

// Under the queue lock. The control queue of a bulk-streaming device belongs to the real-time
// thread, its only reader, and is left to it.
void Wz::emptyQueues()
{
    UCHAR sink[64];
    if (!mpDevice->isBulkStreamingDevice()) {
        while (mControlQueue.read(sink, sizeof(sink)) > 0) {
        }
    }
    while (mcPort1.read(sink, sizeof(sink)) > 0) {
    }
    while (mcPort2.read(sink, sizeof(sink)) > 0) {
    }
}

BulkRB* Wz::acquireOut()
{
    for (BulkRB* request : mOutRequests)
        if (request && request->tryAcquire())
            return request;
    return nullptr;
}

// Under the queue lock: the control byte of the next short packet.
UCHAR Wz::takeControlByte()
{
    UCHAR byte = 0;
    if (mControlQueue.read(&byte, 1) == 1)
        mControlByte = byte;
    return mControlByte;
}

// Takes the queue lock and a free block when there is something to send; false when there is
// not (an empty queue, no free block, or stopped, in which case the queues are emptied).
bool Wz::beginPacket(bool (Wz::*hasBytes)() const, BulkRB*& request, KIRQL& irql)
{
    KeAcquireSpinLock(&mQueueLock, &irql);
    request = nullptr;
    if (!mbStarted)
        emptyQueues();
    else if ((this->*hasBytes)())
        request = acquireOut();
    if (request)
        return true;
    KeReleaseSpinLock(&mQueueLock, irql);
    return false;
}

bool Wz::hasTwoPortBytes() const
{
    return mControlQueue.count() > 0 || mcPort1.count() > 0 || mcPort2.count() > 0;
}

bool Wz::hasOnePortBytes() const
{
    return mControlQueue.count() > 0 || mcPort1.count() > 0;
}

bool Wz::hasBulkBytes() const
{
    return mpOutEndpoint != nullptr && mcPort1.count() > 0;
}

void Wz::sendTwoPort()
{
    BulkRB* request;
    KIRQL irql;
    if (!beginPacket(&Wz::hasTwoPortBytes, request, irql))
        return;
    UCHAR* packet = request->data();
    RtlFillMemory(packet, kControlByteOffset, kWzUnusedByte);
    const LONG slots = mPattern.nextFrameSlot();
    mcPort1.read(packet, smaller(kPortBytesPerPacket, slots));
    mcPort2.read(packet + kPortBytesPerPacket, smaller(kPortBytesPerPacket, slots));
    packet[kControlByteOffset] = takeControlByte();
    KeReleaseSpinLock(&mQueueLock, irql);
    send(request, kWzShortPacketBytes);
}

// The frame may allow more bytes than the packet holds: the rest stays queued for the next one.
void Wz::sendOnePort()
{
    BulkRB* request;
    KIRQL irql;
    if (!beginPacket(&Wz::hasOnePortBytes, request, irql))
        return;
    UCHAR* packet = request->data();
    RtlFillMemory(packet, kWzShortPacketBytes, kWzUnusedByte);
    const LONG slots = mPattern.nextFrameSlot();
    mcPort1.read(packet, smaller(kOnePortBytesPerPacket, slots));
    packet[kControlByteOffset] = takeControlByte();
    KeReleaseSpinLock(&mQueueLock, irql);
    send(request, kWzShortPacketBytes);
}

void Wz::sendBulk()
{
    BulkRB* request;
    KIRQL irql;
    if (!beginPacket(&Wz::hasBulkBytes, request, irql))
        return;
    UCHAR* packet = request->data();
    ULONG room = mpOutEndpoint->mMaxPacketSize;
    if (room == 0 || room > kBulkRBDataBytes)
        room = kBulkRBDataBytes;
    ULONG length = mcPort1.read(packet, room);
    while (length % kBulkAlignment != 0 && length < room)
        packet[length++] = kWzUnusedByte;
    KeReleaseSpinLock(&mQueueLock, irql);
    send(request, length);
}

// A lower driver that fails the request at once completes it too, and the completion routine
// gives the block and the pending reference back.
void Wz::send(BulkRB* request, ULONG length)
{
    void* pipe = mpOutEndpoint ? mpOutEndpoint->mPipeHandle : nullptr;
    PIRP irp = pipe && mpLowerDevice ? request->buildOut(length, pipe) : nullptr;
    if (!irp) {
        request->release();
        return;
    }
    mPending.increment();
    IoSetCompletionRoutine(irp, outComplete, request, TRUE, TRUE, TRUE);
    IoCallDriver(mpLowerDevice, irp);
}

// DISPATCH_LEVEL. The block goes back first, so that the sender can take it again and no byte
// queued meanwhile waits for a later write; the pending reference is dropped last.
NTSTATUS NTAPI Wz::outComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* request = static_cast<BulkRB*>(context);
    Wz* self = request->owner();
    const NTSTATUS status = irp->IoStatus.Status;
    const bool more =
        !irp->Cancel && status != STATUS_DEVICE_NOT_CONNECTED && status != STATUS_CANCELLED;
    request->release();
    if (more)
        self->runSender();
    self->dropPending();
    return STATUS_MORE_PROCESSING_REQUIRED;
}
