// The product rules of the format negotiation: channel counts that a device takes at high speed
// or always, the retries of products whose first negotiation fails, and where the last resort's
// sweep over channel counts begins.
//
// PASSIVE_LEVEL under the device mutex.
#include "kernel/device/kx_device.h"

namespace {

constexpr ULONG kRate44100 = 44100;
constexpr ULONG kRate48000 = 48000;
constexpr ULONG kRate96000 = 96000;
constexpr ULONG kBits16 = 16;
constexpr ULONG kBits24 = 24;

struct ChannelPair {
    ULONG in;
    ULONG out;
};

// Channel counts that a device takes at high speed when none was asked for.
struct HighSpeedDefault {
    UsbId id;
    ChannelPair channels;
};
constexpr HighSpeedDefault kHighSpeedDefaults[] = {
    {{0x0A92, 0x0111}, {16, 8}},  {{0x0A4A, 0x0003}, {16, 8}},  {{0x0A4A, 0xAFFE}, {6, 6}},
    {{0x200C, 0x1006}, {6, 6}},   {{0x1ACC, 0x0103}, {6, 6}},   {{0x200C, 0x1005}, {4, 4}},
    {{0x1ACC, 0x0102}, {4, 4}},   {{0x200C, 0x1009}, {6, 4}},   {{0x200C, 0x1019}, {6, 4}},
    {{0x200C, 0x1037}, {6, 4}},   {{0x200C, 0x100A}, {2, 10}},  {{0x0A4A, 0xD064}, {16, 16}},
    {{0x0A4A, 0xDA01}, {16, 16}}, {{0x0A4A, 0xCF00}, {2, 2}},   {{0x1D03, 0x005C}, {2, 2}},
    {{0x0A4A, 0xFFDB}, {8, 8}},   {{0x0A4A, 0xFFD2}, {8, 8}},   {{0x0A4A, 0xFFAD}, {16, 2}},
    {{0x0A4A, 0xFF01}, {8, 10}},  {{0x0A4A, 0xFF4D}, {10, 10}}, {{0x0A4A, 0xFFDD}, {10, 10}},
};

// Devices whose descriptors do not tell their layout: counts at full and at high speed, 24 bits.
constexpr ULONG kUnchanged = 0xFFFFFFFF;
struct FixedLayout {
    UsbIdList ids;
    ChannelPair fullSpeed;
    ChannelPair highSpeed;
    bool keepAskedAtHighSpeed; // at high speed only a count of 0 takes the row's
};
constexpr UsbId kLx10Family[] = {{0x0644, 0x800E}, {0x0644, 0x8021}};
constexpr UsbId kFourByFourFamily[] = {
    {0x0644, 0x800F}, {0x0644, 0x8020}, {0x15E4, 0x0070}, {0x15E4, 0x0079}, {0x15E4, 0x0026},
    {0x15E4, 0x0071}, {0x15E4, 0x002C}, {0x15E4, 0x0075}, {0x15E4, 0x0074}, {0x15E4, 0x0078},
    {0x15E4, 0x0040}, {0x09E8, 0x0010}, {0x0763, 0x4002}, {0x09E8, 0x207F}, {0x0562, 0x03EB},
};
constexpr UsbId kStereoInputsOfFourByFour[] = {
    {0x15E4, 0x0071}, {0x15E4, 0x0079}, {0x15E4, 0x002C}, {0x15E4, 0x0026}, {0x15E4, 0x0075},
};
constexpr UsbId kSixByFourFamily[] = {
    {0x0A4A, 0x5B01}, {0x0644, 0x8035}, {0x0A4A, 0xA192}, {0x0A4A, 0x1015}};
constexpr UsbId kStereoOnly[] = {{0x1210, 0x001A}};
constexpr UsbId kSixByFour[] = {{0x1210, 0x0018}};
constexpr UsbId kTenByFour[] = {{0x1210, 0x0019}};
constexpr UsbId kSixteenByFourFamily[] = {{0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8025}};
constexpr UsbId kAskedOrSixteenByFour[] = {{0x0A4A, 0x0014}};
constexpr UsbId kSixteenByTwo[] = {{0x0644, 0x801E}};
constexpr UsbId kTwoByFour[] = {{0x0644, 0x8034}};
constexpr FixedLayout kFixedLayouts[] = {
    {kLx10Family, {2, 2}, {2, 2}, false},
    {kFourByFourFamily, {2, 2}, {4, 4}, false},
    {kStereoInputsOfFourByFour, {2, kUnchanged}, {2, kUnchanged}, false},
    {kSixByFourFamily, {2, 2}, {6, 4}, false},
    {kStereoOnly, {2, 2}, {2, 2}, false},
    {kSixByFour, {2, 2}, {6, 4}, false},
    {kTenByFour, {2, 2}, {10, 4}, false},
    {kSixteenByFourFamily, {2, 2}, {16, 4}, false},
    {kAskedOrSixteenByFour, {2, 2}, {16, 4}, true},
    {kSixteenByTwo, {2, 2}, {16, 2}, false},
    {kTwoByFour, {2, 2}, {2, 4}, false},
};

// A second try for devices whose first negotiation failed. A rate of 0 keeps what the failed
// attempt left.
struct Retry {
    UsbId id;
    ChannelPair channels;
    ULONG bits;
    ULONG rate;
};
constexpr Retry kRetries[] = {
    {{0x0A92, 0x0081}, {2, 4}, kBits16, 0},
    {{0x0A92, 0x0111}, {16, 8}, kBits24, kRate44100},
    {{0x0A4A, 0xDA01}, {16, 16}, kBits24, kRate44100},
    {{0x0A4A, 0xFFDB}, {8, 8}, kBits24, kRate44100},
    {{0x0A4A, 0xFFD2}, {8, 8}, kBits24, kRate48000},
    {{0x0A4A, 0xFFAD}, {16, 2}, kBits24, kRate44100},
    {{0x0A4A, 0xFF01}, {8, 10}, kBits24, kRate44100},
    {{0x0A4A, 0xFF4D}, {10, 10}, kBits24, kRate44100},
    {{0x0A4A, 0xFFDD}, {10, 10}, kBits24, kRate44100},
    {{0x1ACC, 0x0102}, {4, 4}, kBits24, kRate44100},
    {{0x1D03, 0x005C}, {2, 2}, kBits24, kRate44100},
    {{0x0A4A, 0xAFFE}, {6, 6}, kBits24, kRate44100},
    {{0x1ACC, 0x0103}, {6, 6}, kBits24, kRate44100},
    {{0x0A4A, 0xD064}, {16, 16}, kBits24, kRate96000},
    {{0x0A4A, 0x0003}, {16, 8}, kBits24, kRate44100},
    {{0x200C, 0x1005}, {4, 4}, kBits24, kRate96000},
    {{0x200C, 0x1006}, {6, 6}, kBits24, kRate44100},
    {{0x200C, 0x1009}, {6, 4}, kBits24, kRate44100},
    {{0x200C, 0x1019}, {6, 4}, kBits24, kRate44100},
    {{0x200C, 0x1037}, {6, 4}, kBits24, kRate44100},
    {{0x200C, 0x100A}, {2, 10}, kBits24, kRate44100},
    {{0x0A4A, 0xCF00}, {2, 2}, kBits24, kRate44100},
};

// Where the last resort's sweep over channel counts begins.
struct SweepStart {
    UsbId id;
    ChannelPair channels;
};
constexpr ChannelPair kDefaultSweepStart{8, 8};
constexpr SweepStart kSweepStarts[] = {
    {{0x0A92, 0x0111}, {16, 8}},  {{0x0A4A, 0xDA01}, {16, 16}}, {{0x0A4A, 0xFFDB}, {8, 8}},
    {{0x0A4A, 0xFFD2}, {8, 8}},   {{0x0A4A, 0xFFAD}, {16, 2}},  {{0x0A4A, 0xFF01}, {8, 10}},
    {{0x0A4A, 0xFF4D}, {10, 10}}, {{0x0A4A, 0xFFDD}, {10, 10}}, {{0x1ACC, 0x0102}, {4, 4}},
    {{0x0A4A, 0xAFFE}, {6, 6}},   {{0x1ACC, 0x0103}, {6, 6}},   {{0x0A4A, 0xD064}, {16, 16}},
    {{0x0A4A, 0xCF00}, {2, 2}},   {{0x0A4A, 0x0003}, {16, 8}},  {{0x1D03, 0x005C}, {2, 2}},
    {{0x200C, 0x1005}, {4, 4}},   {{0x200C, 0x1006}, {6, 6}},   {{0x200C, 0x1009}, {6, 4}},
    {{0x200C, 0x1019}, {6, 4}},   {{0x200C, 0x1037}, {6, 4}},   {{0x200C, 0x100A}, {2, 10}},
};
constexpr ULONG kSweepStep = 2;

ULONG fixedCount(ULONG asked, ULONG row, bool keepAsked)
{
    if (row == kUnchanged || (keepAsked && asked != 0)) {
        return asked;
    }
    return row;
}

} // namespace

void KxDevice::applyChannelRules(NegotiationValues& v) const
{
    const bool highSpeed = isHighSpeed();
    for (const HighSpeedDefault& row : kHighSpeedDefaults) {
        if (highSpeed && row.id == usbId()) {
            v.inChannels = v.inChannels ? v.inChannels : row.channels.in;
            v.outChannels = v.outChannels ? v.outChannels : row.channels.out;
        }
    }
    for (const FixedLayout& row : kFixedLayouts) {
        if (!listContains(row.ids, usbId())) {
            continue;
        }
        const ChannelPair& counts = highSpeed ? row.highSpeed : row.fullSpeed;
        bool keep = highSpeed && row.keepAskedAtHighSpeed;
        v.inChannels = fixedCount(v.inChannels, counts.in, keep);
        v.outChannels = fixedCount(v.outChannels, counts.out, keep);
        v.inResolution = v.outResolution = kBits24;
    }
    const LONG firmwareIn = mDeviceSpecific.getFirmwareInChannels();
    const LONG firmwareOut = mDeviceSpecific.getFirmwareOutChannels();
    if (firmwareIn > 0 || firmwareOut > 0) {
        v.inResolution = v.outResolution = kBits24;
        v.inChannels = ULONG(firmwareIn > 0 ? firmwareIn : 0);
        v.outChannels = ULONG(firmwareOut > 0 ? firmwareOut : 0);
    }
}

bool KxDevice::retryForProduct(USBInterface** in, USBInterface** out, NegotiationValues& v)
{
    for (const Retry& row : kRetries) {
        if (row.id != usbId()) {
            continue;
        }
        v.rate = row.rate ? row.rate : v.rate;
        v.inChannels = row.channels.in;
        v.outChannels = row.channels.out;
        v.inResolution = v.outResolution = row.bits;
        if (negotiate(in, out, v)) {
            return true;
        }
    }
    return false;
}

bool KxDevice::sweepChannels(USBInterface** in, USBInterface** out, NegotiationValues& v)
{
    ChannelPair start = kDefaultSweepStart;
    for (const SweepStart& row : kSweepStarts) {
        start = row.id == usbId() ? row.channels : start;
    }
    for (LONG inCount = LONG(start.in); inCount >= 0; inCount -= LONG(kSweepStep)) {
        for (LONG outCount = LONG(start.out); outCount >= 0; outCount -= LONG(kSweepStep)) {
            if (inCount == 0 && outCount == 0) {
                continue;
            }
            v = NegotiationValues{kRate44100, ULONG(inCount), ULONG(outCount), kBits16, kBits16};
            if (negotiate(in, out, v)) {
                return true;
            }
        }
    }
    return false;
}
