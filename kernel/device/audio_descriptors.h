// Class-specific descriptors of USB Audio Class 1 interfaces, kept as raw bytes. The only kind the
// driver reads is the Type I format descriptor: channels, resolution and sample rates.
#pragma once

#include "shared/device_info.h"
#include "shared/kernel/ke_byte_reader.h"
#include "shared/kernel/ke_object.h"
#include "shared/usb_id.h"

inline constexpr UCHAR kCsInterfaceType = 0x24;

class USBAudioControlDesc : public KeObject {
public:
    static constexpr ULONG kBufferSize = 128;

    // Fails, consuming nothing, unless the next descriptor is class-specific; keeps its first
    // 128 bytes.
    bool parse(KeByteReader& reader);
    const UCHAR* bytes() const { return mBytes; }

private:
    UCHAR mBytes[kBufferSize];
};

// Every access stays inside the 256-byte buffer, whatever the descriptor's own counts claim. A
// buffer of zeros is no format: wiping a descriptor is how formats leave the tree.
class USBAudioStreamingDesc : public KeObject {
public:
    static constexpr ULONG kBufferSize = 256;
    static constexpr ULONG kHeaderSize = 8;
    static constexpr ULONG kMaxRates = (kBufferSize - kHeaderSize) / 3;

    bool parse(KeByteReader& reader);
    const UCHAR* bytes() const { return mBytes; }

    bool isTypeI() const;
    UCHAR getChannels() const;
    UCHAR getBits() const;
    bool isContinuous() const;
    UCHAR getRateCount() const;
    ULONG getMinRate() const;
    ULONG getMaxRate() const;
    ULONG getRate(ULONG index) const;

    void clear();
    void clearRate(ULONG index);
    void setChannels(UCHAR channels);
    void buildTypeI(UCHAR channels, UCHAR bits);
    // False, changing nothing, when the buffer has no room left.
    bool addRate(ULONG rate);
    // Bit 0 32000, then 44100, 48000, 88200, 96000, 176400, 192000, 352800, bit 8 384000.
    void addRatesFromMask(ULONG mask);

    void fillFormatInfo(USBFormatInfo& summary, UsbId device) const;

private:
    ULONG rateAt(ULONG offset) const;

    UCHAR mBytes[kBufferSize];
};
