#include "midi/dmus_stream_array.h"

#include "midi/dmus_stream.h"
#include "shared/kernel/ke_wait.h"

bool DmusStreamArray::init(bool withOutQueue)
{
    for (auto& slot : mStreams)
        slot = nullptr;
    mSysExOwner = nullptr;
    if (!withOutQueue)
        return true;
    mOutQueue = new MidiRing;
    if (!mOutQueue)
        return false;
    mOutQueue->clear();
    return true;
}

// A render path may be queueing into the ring right now: the queue goes only with the token.
void DmusStreamArray::freeOutQueue()
{
    if (!mOutQueue)
        return;
    while (!takeWriter())
        KeSleep(1);
    MidiRing* queue = mOutQueue;
    mOutQueue = nullptr;
    giveWriter();
    delete queue;
}

bool DmusStreamArray::add(DMusStream* stream)
{
    for (auto& slot : mStreams) {
        if (!slot) {
            slot = stream;
            return true;
        }
    }
    return false;
}

bool DmusStreamArray::remove(DMusStream* stream)
{
    bool found = false;
    for (auto& slot : mStreams) {
        if (slot == stream) {
            slot = nullptr;
            found = true;
            break;
        }
    }
    if (mSysExOwner == stream)
        mSysExOwner = nullptr;
    // An IN completion that read the slot before it was cleared may still be handing it data.
    while (InterlockedExchangeAdd(&mDelivering, 0) > 0)
        KeSleep(1);
    return found;
}

bool DmusStreamArray::hasStreams() const
{
    for (auto* slot : mStreams) {
        if (slot)
            return true;
    }
    return false;
}

bool DmusStreamArray::deliver(const UCHAR* bytes, ULONG count)
{
    InterlockedIncrement(&mDelivering);
    bool delivered = false;
    for (auto& slot : mStreams) {
        DMusStream* stream = slot;
        if (stream) {
            stream->onUSBDataArrived(bytes, count);
            delivered = true;
        }
    }
    InterlockedDecrement(&mDelivering);
    return delivered;
}

bool DmusStreamArray::onMidiOut(const TgMidiMsgData* message)
{
    if (!message || !mOutQueue)
        return true;
    if (!takeWriter()) {
        // Another stream of this cable is queueing right now: this one tries again shortly.
        if (message->mpStream)
            message->mpStream->onWriterBusy();
        return false;
    }
    bool taken = true;
    if (mOutQueue) {
        LONG freeSpace = static_cast<LONG>(MidiRing::kSize) - mOutQueue->byteCount();
        if (freeSpace < 0) {
            DbgPrint("DmusStreamArray::onMidiOut: mpOutQFree < 0\n");
            freeSpace = 0;
        }
        taken = queuePacket(message, static_cast<ULONG>(freeSpace));
    }
    giveWriter();
    return taken;
}

// With the writer token. The owner of a System Exclusive message holds its cable until the end;
// only real-time bytes of the other streams pass meanwhile.
bool DmusStreamArray::queuePacket(const TgMidiMsgData* message, ULONG freeSpace)
{
    if (freeSpace < message->mSize)
        return false;
    if (mSysExOwner && mSysExOwner != message->mpStream) {
        if (message->mKind != MidiPacketKind::RealTime)
            return false;
        mOutQueue->put(message->mPacket, message->mSize);
        return true;
    }
    if (mSysExOwner) {
        ULONG room = freeSpace > kSysExReserve ? freeSpace - kSysExReserve : 0;
        if (room < message->mSize)
            return false;
    }
    mOutQueue->put(message->mPacket, message->mSize);
    if (message->mKind == MidiPacketKind::SysExStart)
        mSysExOwner = message->mpStream;
    else if (message->mKind == MidiPacketKind::SysExEnd)
        mSysExOwner = nullptr;
    return true;
}
