// The bulk audio transfer slots of a device: 8 IN and 8 OUT, each a request and one physically
// contiguous block holding its URB and 256 packets of 512 bytes. The real-time thread fills and
// submits them; completions at DISPATCH_LEVEL record their result and count.
#pragma once

#include "platform/kernel.h"
#include "platform/usb.h"
#include "shared/kernel/ke_contiguous_memory.h"

class KxDevice;
class USBEndpoint;

inline constexpr ULONG kBulkSlotsPerDirection = 8;
inline constexpr ULONG kBulkSlots = 2 * kBulkSlotsPerDirection; // 0..7 IN, 8..15 OUT
inline constexpr ULONG kBulkUrbBytes = 128;
inline constexpr ULONG kBulkPacketBytes = 512;
inline constexpr ULONG kBulkPacketsPerTransfer = 256;
inline constexpr ULONG kBulkBlockBytes = kBulkUrbBytes + kBulkPacketBytes * kBulkPacketsPerTransfer;

// The layout of one 512-byte packet.
inline constexpr ULONG kBulkOutAudioBytes = 480;
inline constexpr ULONG kBulkOutMidiByte = 480;
inline constexpr ULONG kBulkOutControlByte = 481;
inline constexpr UCHAR kBulkNoMidi = 0xFD;
inline constexpr UCHAR kBulkControlBits = 0x18;
inline constexpr ULONG kBulkInMarkerOffset1 = 504; // 0xDEADBEEF until the packet arrived
inline constexpr ULONG kBulkInMarkerOffset2 = 508; // 0xBAADF00D
inline constexpr ULONG kBulkInMarker1 = 0xDEADBEEF;
inline constexpr ULONG kBulkInMarker2 = 0xBAADF00D;
static_assert(kBulkBlockBytes == 0x20080);

enum class KxBulkDirection : UCHAR { In, Out };

struct AudioBulkIRP {
    USBEndpoint* mpPipe;
    KxDevice* mpDevice;
    PIRP mpIrp;                  // the lower device's stack size + 1
    ContiguousMemory mBlock;     // below 4 GB: the URB, then the packets
    UCHAR* mpBuffer;             // the block + 128; null while the slot is unusable
    volatile LONG mBusyCount;    // 1 while reserved or in flight
    volatile LONG mSequence;     // 0 = free
    volatile LONG mMidiSequence; // OUT: until the transfer completes or MIDI passed its end
    LONG mProcessedBlockA;       // packets already processed by the real-time side
    LONG mMidiBlock;             // OUT: the next packet that MIDI placement may write
    LONG mSequenceCopy;          // of the last submit
    volatile BOOLEAN mbCompleted;

    void construct(KxDevice* device);
    // PASSIVE_LEVEL. Refused without a pipe or with a request already there.
    bool allocIrp(USBEndpoint* pipe, CCHAR stackSize);
    // At every stream start. A slot still in use loses its buffer until the next prepare.
    void prepare(KxBulkDirection direction);
    PURB urb() const { return reinterpret_cast<PURB>(mBlock.mpBlock); }
    UCHAR* packet(ULONG index) const { return mpBuffer + index * kBulkPacketBytes; }
    bool isInUse() const { return mBusyCount > 0; }
    // PASSIVE_LEVEL: cancels an in-use slot's request; sleeps 10 ms once when refused.
    void cancel();
    void free();
};
