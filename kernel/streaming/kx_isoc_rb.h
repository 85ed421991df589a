// Isochronous transfer slots and their pools. A slot owns one request, its URB and a physically
// contiguous buffer for one isochronous request of at most 5 USB frames (40 packets on a
// high-speed bus), and is reused for the whole life of the device.
//
// Reservation and release are interlocked: the real-time thread reserves and processes slots,
// completion routines at DISPATCH_LEVEL release them. A slot is usable again only when both its
// busy count and its sequence are 0.
#pragma once

#include "platform/kernel.h"
#include "platform/usb.h"
#include "shared/kernel/ke_contiguous_memory.h"

class KxKernelDevice;
class USBEndpoint;

inline constexpr ULONG kIsocFramesPerRequest = 5;
inline constexpr ULONG kIsocPacketsFullSpeed = 5;
inline constexpr ULONG kIsocPacketsHighSpeed = 40;
inline constexpr ULONG kIsocPacketBytes = 1024;   // buffer room per packet
inline constexpr ULONG kIsocUrbHeaderBytes = 152; // the packet array starts at byte 140
inline constexpr ULONG kIsocUrbPacketBytes = 12;
inline constexpr LONG kIsocPoolMinimum = 4;
inline constexpr LONG kIsocPoolMaximum = 20;

struct KxIsocRB {
    KxKernelDevice* mpUser; // the submitter; completion routines take the device from it
    ULONG mPacketCapacity;  // 5, or 40 for a high-speed bus
    ULONG mStartFrame;
    ULONG mNextPacket;        // the next packet the real-time side processes or renders
    volatile LONG mBusyCount; // 1 while reserved or in flight
    volatile ULONG mSequence; // 0 = free
    PIRP mpIrp;
    PURB mpUrb;
    ULONG mUrbSize;
    UCHAR* mpBuffer;
    ULONG mBufferSize;
    ContiguousMemory mBufferMemory; // below 4 GB
    volatile BOOLEAN mbDone;        // nothing left to process
    BOOLEAN mbHighSpeed;            // 8 packets per USB frame
    ULONG mFrames;                  // USB frames the request covers
    CCHAR mStackSize;

    KxIsocRB();
    // PASSIVE_LEVEL.
    bool allocate(bool highSpeedBus, CCHAR stackSize);
    bool initForStream(USHORT maxPacketSize, bool highSpeedStream);
    bool isValid() const;
    // Out and keep-alive requests.
    bool reserve(ULONG sequence, ULONG startFrame, ULONG frames);
    // Data IN and feedback requests; also fills the IN URB for the pipe.
    bool reserveIn(ULONG sequence, ULONG startFrame, ULONG packets, USBEndpoint* pipe,
                   ULONG frames);
    // The IN packet size of a pipe: its maximum packet times its transactions per microframe.
    static ULONG inPacketBytes(const USBEndpoint* pipe);
    bool fitsInPackets(ULONG packets, ULONG packetBytes) const;
    void buildInUrb(ULONG startFrame, ULONG packets, const USBEndpoint* pipe);
    // False when the packets do not fit the slot's buffer.
    bool buildOutUrb(ULONG startFrame, ULONG packets, const LONG* sizes, const USBEndpoint* pipe);
    void release();
    bool isInUse() const { return mBusyCount > 0; }
    // Marks the slot processed: free again once the stack has returned it.
    void markProcessed();
    void reset();
    // PASSIVE_LEVEL.
    void free();

    KxKernelDevice* user() const { return mpUser; }
    PURB urb() const { return mpUrb; }
    PIRP irp() const { return mpIrp; }
    UCHAR* buffer() const { return mpBuffer; }
};

struct KxIsocRBPool {
    LONG mCount; // 4 to 20
    LONG mbHighSpeed;
    KxIsocRB mSlots[kIsocPoolMaximum];
    USBEndpoint* mpPipe; // null when the stream has no pipe

    void init(LONG count);
    // PASSIVE_LEVEL, at every Plug and Play start: slots that already exist for the same bus
    // speed are kept.
    bool allocate(bool highSpeedBus, CCHAR stackSize);
    void bindPipe(USBEndpoint* pipe);
    KxIsocRB* reserve(ULONG sequence, ULONG startFrame, ULONG frames);
    KxIsocRB* reserveIn(ULONG sequence, ULONG startFrame, ULONG packets, ULONG frames);
    // The pending slot with the smallest start frame, compared across the frame counter's wrap.
    KxIsocRB* oldestPending();
    LONG countInUse() const;
    bool hasPending() const;
    void resetAll();
    void freeAll();
};
