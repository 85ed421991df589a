// The small records of the device controls: the CONTROL opens that receive status
// notifications, the LX50 switch state, the device data block and the WM8776 register cache.
#pragma once

#include "platform/kernel.h"
#include "shared/kernel/ke_object.h"

struct KeFile;

inline constexpr ULONG kControlFileSlots = 4;
inline constexpr ULONG kBlubberDataBytes = 256;
inline constexpr ULONG kWM8776Codecs = 2;
inline constexpr ULONG kWM8776Registers = 24;
inline constexpr ULONG kWM8776ValueMask = 0x1FF;

// The holder of one CONTROL open, bound to its KeFile by the create dispatch.
struct KxControlFile : KxPoolObject {
    void* mpReserved;
    KeFile* mpKeFile;
};
static_assert(sizeof(KxControlFile) == 16);

// The LX50's switches, read by the real-time side and written by the switch poll and the MIDI
// control events.
struct Lx5xData {
    volatile UCHAR mSwitches;      // bit 1 panel button (1 = released), bit 3, bit 4 below
    volatile USHORT mControlValue; // the input selector
    UCHAR mButtonState;            // 0 idle, 1 armed, 2 held

    bool isStereoMixMode() const { return (mSwitches & 0x10) != 0; }
    bool is6ChannelOutMode() const { return (mSwitches & 0x08) != 0; }
    UCHAR layoutBits() const { return UCHAR(mSwitches & 0x18); }
};

struct BlubberData {
    UCHAR mBytes[kBlubberDataBytes];

    void clear();
};

// A register is loaded once a value came from the registry, a default or a write.
struct WM8776RegisterCache {
    struct Codec {
        ULONG mValues[kWM8776Registers];
        UCHAR mLoaded[kWM8776Registers];
    };
    Codec mCodecs[kWM8776Codecs];
};
