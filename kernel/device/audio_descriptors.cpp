#include "kernel/device/audio_descriptors.h"

#include <cstring>
#include <iterator>

namespace {

enum TypeIOffset : ULONG {
    kLength = 0,
    kSubtype = 2,
    kFormatType = 3,
    kChannels = 4,
    kSubframeSize = 5,
    kBits = 6,
    kRateType = 7,
    kRates = 8,
    kUpperBound = 11,
};

constexpr UCHAR kFormatTypeSubtype = 2;
constexpr UCHAR kTypeI = 1;

// The position in the table is the mask bit, so reordering changes what a mask means.
constexpr ULONG kMaskRates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

// Products whose summaries list fixed rates whatever their descriptors say.
struct FixedRateRow {
    UsbId device;
    UCHAR count;
    ULONG rates[3];
};
constexpr FixedRateRow kFixedRateSummaries[] = {
    {{0x0926, 0x0100}, 3, {32000, 44100, 48000}},
    {{0x0DBA, 0x1000}, 2, {44100, 48000}},
};

// Reads one class-specific descriptor into a buffer, a length of 0 counting as 1.
bool parseRaw(KeByteReader& reader, UCHAR* buffer, ULONG bufferSize)
{
    // Cleared before the type check, so a failed parse leaves an empty descriptor and a short one
    // reads as zeros past its end.
    std::memset(buffer, 0, bufferSize);
    if (reader.peek(1) != kCsInterfaceType) {
        return false;
    }
    ULONG length = reader.peek(0) ? reader.peek(0) : 1;
    ULONG stored = length < bufferSize ? length : bufferSize;
    reader.read(buffer, stored);
    // A 200-byte descriptor in a 128-byte buffer stores 128 and skips 72, so the reader still
    // advances by the full stated length.
    reader.skip(length - stored);
    return true;
}

// Whole bytes per sample: 20 bits give 27 / 8 = 3, and 0 bits still give 1.
UCHAR subframeSizeFor(UCHAR bits)
{
    if (bits > 32) {
        return 0;
    }
    return bits <= 8 ? 1 : static_cast<UCHAR>((bits + 7) / 8);
}

} // namespace

bool USBAudioControlDesc::parse(KeByteReader& reader)
{
    return parseRaw(reader, mBytes, kBufferSize);
}

bool USBAudioStreamingDesc::parse(KeByteReader& reader)
{
    return parseRaw(reader, mBytes, kBufferSize);
}

bool USBAudioStreamingDesc::isTypeI() const
{
    return mBytes[kSubtype] == kFormatTypeSubtype && mBytes[kFormatType] == kTypeI;
}

UCHAR USBAudioStreamingDesc::getChannels() const
{
    return isTypeI() ? mBytes[kChannels] : 0;
}

UCHAR USBAudioStreamingDesc::getBits() const
{
    return isTypeI() ? mBytes[kBits] : 0;
}

bool USBAudioStreamingDesc::isContinuous() const
{
    return isTypeI() && mBytes[kRateType] == 0;
}

UCHAR USBAudioStreamingDesc::getRateCount() const
{
    return isTypeI() ? mBytes[kRateType] : 0;
}

ULONG USBAudioStreamingDesc::getMinRate() const
{
    return isContinuous() ? rateAt(kRates) : 0;
}

ULONG USBAudioStreamingDesc::getMaxRate() const
{
    return isContinuous() ? rateAt(kUpperBound) : 0;
}

ULONG USBAudioStreamingDesc::getRate(ULONG index) const
{
    // The count byte can claim 255 rates, but the last index allowed is 81, whose bytes 251 to 253
    // are still in the buffer.
    if (isContinuous() || index >= getRateCount() || index >= kMaxRates) {
        return 0;
    }
    return rateAt(kRates + 3 * index);
}

void USBAudioStreamingDesc::clear()
{
    std::memset(mBytes, 0, kBufferSize);
}

void USBAudioStreamingDesc::clearRate(ULONG index)
{
    if (isContinuous() || index >= getRateCount() || index >= kMaxRates) {
        return;
    }
    // The count stays as it is, so later rates keep their indexes and this one reads as 0.
    std::memset(&mBytes[kRates + 3 * index], 0, 3);
}

void USBAudioStreamingDesc::setChannels(UCHAR channels)
{
    mBytes[kChannels] = channels;
}

void USBAudioStreamingDesc::buildTypeI(UCHAR channels, UCHAR bits)
{
    clear();
    mBytes[kLength] = kHeaderSize;
    mBytes[1] = kCsInterfaceType;
    mBytes[kSubtype] = kFormatTypeSubtype;
    mBytes[kFormatType] = kTypeI;
    mBytes[kChannels] = channels;
    mBytes[kSubframeSize] = subframeSizeFor(bits);
    mBytes[kBits] = bits;
    // Until the first addRate this reads as a continuous range from 0 to 0.
    mBytes[kRateType] = 0;
}

bool USBAudioStreamingDesc::addRate(ULONG rate)
{
    // The length byte is the append position: 8 for the first rate, then 11. After 82 rates it is
    // 254, and another would need 257 bytes.
    ULONG offset = mBytes[kLength];
    if (offset + 3 > kBufferSize || mBytes[kRateType] == 0xFF) {
        return false;
    }
    mBytes[offset] = static_cast<UCHAR>(rate);
    mBytes[offset + 1] = static_cast<UCHAR>(rate >> 8);
    mBytes[offset + 2] = static_cast<UCHAR>(rate >> 16);
    mBytes[kRateType] = static_cast<UCHAR>(mBytes[kRateType] + 1);
    mBytes[kLength] = static_cast<UCHAR>(offset + 3);
    return true;
}

void USBAudioStreamingDesc::addRatesFromMask(ULONG mask)
{
    for (ULONG bit = 0; bit < std::size(kMaskRates); ++bit) {
        if (mask & (1u << bit)) {
            addRate(kMaskRates[bit]);
        }
    }
}

void USBAudioStreamingDesc::fillFormatInfo(USBFormatInfo& summary, UsbId device) const
{
    summary.bBitResolution = getBits();
    summary.bNrChannels = getChannels();
    summary.continuous = isContinuous() ? 1 : 0;
    summary.minRate = getMinRate();
    summary.maxRate = getMaxRate();
    UCHAR count = isContinuous() ? 0 : getRateCount();
    summary.rateCount = count < kMaxInfoRates ? count : kMaxInfoRates;
    // Entries past rateCount are not written and keep what the caller had there.
    for (ULONG i = 0; i < summary.rateCount; ++i) {
        summary.rates[i] = getRate(i);
    }
    for (const FixedRateRow& row : kFixedRateSummaries) {
        if (row.device == device) {
            summary.rateCount = row.count;
            std::memcpy(summary.rates, row.rates, row.count * sizeof(ULONG));
        }
    }
}

ULONG USBAudioStreamingDesc::rateAt(ULONG offset) const
{
    // Low byte first: 44100 is stored as 0x44, 0xAC, 0x00.
    return mBytes[offset] | (ULONG(mBytes[offset + 1]) << 8) | (ULONG(mBytes[offset + 2]) << 16);
}
