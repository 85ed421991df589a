// The running streams of one cable and direction. A render array owns the cable's out queue and
// decides which stream may write into it while a System Exclusive message is being queued.
//
// No lock: the slots change only at passive level (a stream starting or stopping), deliveries
// count themselves so that a stream leaving waits until no delivery can still use it, and the out
// queue has one writer at a time through a writer token that a second writer finds taken (its
// packet is refused and its stream tries again later).
#pragma once

#include "midi/midi_packet_builder.h"
#include "midi/midi_ring.h"
#include "shared/kernel/ke_atomic_counter.h"

class DMusStream;

class DmusStreamArray {
public:
    static constexpr ULONG kSlots = 16;
    // Room that the System Exclusive owner leaves for the real-time bytes of the others.
    static constexpr ULONG kSysExReserve = 256;

    // False when a render array's out queue could not be allocated.
    bool init(bool withOutQueue);
    // Passive level, once no send cycle reads the queue.
    void freeOutQueue();

    bool add(DMusStream* stream);
    // Passive level: returns once no delivery still uses the stream.
    bool remove(DMusStream* stream);
    bool hasStreams() const;

    // Dispatch level (the IN completion): the bytes go to every stream of the array.
    bool deliver(const UCHAR* bytes, ULONG count);
    // The render path: false refuses the packet, which its stream offers again later.
    bool onMidiOut(const TgMidiMsgData* message);

    // The reader of the out queue is the adapter's send cycle; null for a capture array.
    MidiRing* outQueue() const { return mOutQueue; }

private:
    bool takeWriter() { return InterlockedCompareExchange(&mWriter, 1, 0) == 0; }
    void giveWriter() { InterlockedExchange(&mWriter, 0); }
    bool queuePacket(const TgMidiMsgData* message, ULONG freeSpace);

    DMusStream* volatile mStreams[kSlots] = {};
    MidiRing* mOutQueue = nullptr;
    DMusStream* mSysExOwner = nullptr;
    volatile LONG mWriter = 0;
    volatile LONG mDelivering = 0;
};
