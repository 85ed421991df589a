// The per-device fix-ups: the editing steps they share, and the product families beside the
// table of rows.
#pragma once

#include "kernel/device/usb_descriptors.h"

enum RateBit : ULONG {
    k32000 = 1u << 0,
    k44100 = 1u << 1,
    k48000 = 1u << 2,
    k88200 = 1u << 3,
    k96000 = 1u << 4,
    k176400 = 1u << 5,
    k192000 = 1u << 6,
};

inline constexpr ULONG kBaseRates = k44100 | k48000;
inline constexpr ULONG kDoubleRates = k88200 | k96000;
inline constexpr ULONG kQuadRates = k176400 | k192000;
inline constexpr UCHAR kBits24 = 24;

// The first configuration of a device as the fix-ups rewrite it.
struct FixupTarget {
    USBConfiguration& config;
    const DeviceSpecific& device;
    bool highSpeed;
};

// Each step is skipped when its interface or alternate does not exist.
// Alternate 0 names the interface itself.
USBInterface* alternateOf(FixupTarget& t, UCHAR intf, UCHAR alternate);
void classOf(FixupTarget& t, UCHAR intf, UCHAR alternate);
// The alternate's first format descriptor becomes this format.
void format(FixupTarget& t, UCHAR intf, UCHAR alternate, UCHAR channels, UCHAR bits, ULONG rates);
// A further 24-bit format descriptor; nothing without rates.
void extraFormat(FixupTarget& t, UCHAR intf, UCHAR alternate, UCHAR channels, ULONG rates);
// A dropped alternate stays in the list with its fields zeroed and offers nothing.
void dropAlternate(FixupTarget& t, UCHAR intf, UCHAR alternate);

// Where a device's output and input formats go.
struct StreamPlacement {
    UCHAR outInterface;
    UCHAR inInterface;
    UCHAR alternate;
    bool classOnInterface;
    bool classOnAlternate;
    bool dropFirstAlternate;
};

void placeStreams(FixupTarget& t, const StreamPlacement& place, UCHAR out, UCHAR in, ULONG rates);

template <typename Row, size_t N>
const Row* rowFor(const Row (&rows)[N], UsbId id)
{
    for (const Row& row : rows) {
        if (row.device == id) {
            return &row;
        }
    }
    return nullptr;
}

// The bulk family at high speed; false for every other device.
bool fixupBulkFamily(FixupTarget& t);

// Eight and three format alternates of one product, applied before any other rewriting.
void applyMultiFormatFixups(FixupTarget& t);

// The products that are neither in a family nor speak the vendor protocol.
void applyOtherProductFixups(FixupTarget& t);
