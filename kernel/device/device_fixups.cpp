// Per-device rewriting of the first configuration: devices whose descriptors do not describe
// their formats as USB Audio Class 1 streaming interfaces get the descriptors that would. Every
// later step (summaries, searches, negotiation) then needs no device cases of its own.
#include "kernel/device/device_fixups.h"

#include <iterator>

namespace {

enum RateBit : ULONG {
    k32000 = 1u << 0,
    k44100 = 1u << 1,
    k48000 = 1u << 2,
    k88200 = 1u << 3,
    k96000 = 1u << 4,
    k176400 = 1u << 5,
    k192000 = 1u << 6,
};

constexpr ULONG kBaseRates = k44100 | k48000;
constexpr ULONG kDoubleRates = k88200 | k96000;
constexpr ULONG kQuadRates = k176400 | k192000;
constexpr UCHAR kBits24 = 24;

struct Target {
    USBConfiguration& config;
    const DeviceSpecific& device;
    bool highSpeed;
};

USBInterface* alternateOf(Target& t, UCHAR intf, UCHAR alternate)
{
    USBInterface* found = t.config.findInterface(intf);
    return found ? found->getAlternate(alternate) : nullptr;
}

void classOf(Target& t, UCHAR intf, UCHAR alternate)
{
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        found->setAudioStreamingClass();
    }
}

void writeFormat(USBAudioStreamingDesc* desc, UCHAR channels, UCHAR bits, ULONG rates)
{
    if (desc) {
        desc->buildTypeI(channels, bits);
        desc->addRatesFromMask(rates);
    }
}

// The alternate's first format descriptor becomes this format.
void format(Target& t, UCHAR intf, UCHAR alternate, UCHAR channels, UCHAR bits, ULONG rates)
{
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        writeFormat(found->getOrAddStreamingDesc(), channels, bits, rates);
    }
}

void extraFormat(Target& t, UCHAR intf, UCHAR alternate, UCHAR channels, ULONG rates)
{
    if (rates == 0) {
        return;
    }
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        writeFormat(found->addStreamingDesc(), channels, kBits24, rates);
    }
}

// A dropped alternate stays in the list with its fields zeroed and offers nothing.
void dropAlternate(Target& t, UCHAR intf, UCHAR alternate)
{
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        found->reset();
    }
}

// Where a device's output and input formats go.
struct StreamPlacement {
    UCHAR outInterface;
    UCHAR inInterface;
    UCHAR alternate;
    bool classOnInterface;
    bool classOnAlternate;
    bool dropFirstAlternate;
};

constexpr StreamPlacement kBulkPlacement{0, 1, 1, true, false, false};
constexpr StreamPlacement kFixedPlacement{0, 1, 1, true, true, false};
constexpr StreamPlacement kMidiInterfacePlacement{1, 2, 2, false, true, true};

void placeStream(Target& t, const StreamPlacement& place, UCHAR intf, UCHAR channels, ULONG rates)
{
    if (place.dropFirstAlternate) {
        dropAlternate(t, intf, 1);
    }
    if (place.classOnInterface) {
        classOf(t, intf, 0);
    }
    if (place.classOnAlternate) {
        classOf(t, intf, place.alternate);
    }
    format(t, intf, place.alternate, channels, kBits24, rates);
}

void placeStreams(Target& t, const StreamPlacement& place, UCHAR out, UCHAR in, ULONG rates)
{
    placeStream(t, place, place.outInterface, out, rates);
    placeStream(t, place, place.inInterface, in, rates);
}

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

// Bulk family at high speed.
struct Extra {
    UCHAR channels;
    ULONG rates; // 0: no extra format
};

struct BulkRow {
    UsbId device;
    UCHAR out;
    UCHAR in;
    ULONG rates;
    Extra inExtras[2];
    Extra outExtras[2];
};

constexpr ULONG kBulkRates = kBaseRates | kDoubleRates;

constexpr BulkRow kBulkRows[] = {
    {{0x0A92, 0x0111}, 8, 16, kBulkRates, {{18, kBulkRates}, {}}, {}},
    {{0x0A4A, 0x0003}, 8, 16, kBulkRates, {{32, kBulkRates}, {}}, {}},
    {{0x0A4A, 0xDA01}, 16, 16, kBulkRates, {}, {}},
    {{0x0A4A, 0xD064},
     16,
     16,
     kDoubleRates,
     {{32, kBaseRates}, {8, kQuadRates}},
     {{32, kBaseRates}, {8, kQuadRates}}},
    {{0x1D03, 0x005C}, 2, 2, kBulkRates, {}, {}},
    {{0x0A4A, 0xCF00}, 2, 2, kBulkRates, {}, {}},
    {{0x0A4A, 0xAFFE}, 6, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1006}, 6, 6, kBulkRates, {}, {}},
    {{0x1ACC, 0x0103}, 6, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1005}, 4, 4, k96000, {}, {}},
    {{0x200C, 0x1009}, 4, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1019}, 4, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1037}, 4, 6, kBulkRates, {}, {}},
    {{0x200C, 0x100A}, 10, 2, kBulkRates, {}, {}},
    {{0x0A4A, 0xFF01}, 10, 8, kBulkRates, {}, {}},
    {{0x0A4A, 0xFF4D}, 10, 10, kBulkRates, {}, {}},
    {{0x0A4A, 0xFFDD}, 10, 10, kBulkRates, {}, {}},
    {{0x0A4A, 0xFFDB}, 8, 8, kBulkRates, {}, {}},
    {{0x0A4A, 0xFFD2}, 8, 8, k48000, {}, {}},
    {{0x0A4A, 0xFFAD}, 2, 16, kBulkRates, {}, {}},
    {{0x1ACC, 0x0102}, 4, 4, kBulkRates, {}, {}},
};
static_assert(std::size(kBulkRows) == 21);

bool fixupBulkFamily(Target& t)
{
    const BulkRow* row = rowFor(kBulkRows, t.device.mUsbId);
    if (!t.device.isBulkStreamingDevice() || !row) {
        return false;
    }
    placeStreams(t, kBulkPlacement, row->out, row->in, row->rates);
    for (const Extra& extra : row->inExtras) {
        extraFormat(t, kBulkPlacement.inInterface, 1, extra.channels, extra.rates);
    }
    for (const Extra& extra : row->outExtras) {
        extraFormat(t, kBulkPlacement.outInterface, 1, extra.channels, extra.rates);
    }
    return true;
}

// Devices whose channel counts come from their firmware.
struct FirmwareRow {
    UsbId device;
    ULONG rates;
    ULONG highSpeedRates;
};

constexpr FirmwareRow kFirmwareRows[] = {
    {{0x15E4, 0x0070}, k44100, k88200},
    {{0x15E4, 0x0079}, k44100, 0},
    {{0x15E4, 0x0026}, k44100, 0},
    {{0x15E4, 0x0071}, k44100, 0},
    {{0x15E4, 0x002C}, k44100, 0},
    {{0x15E4, 0x0075}, k44100, 0},
    {{0x13B2, 0x0030}, kBaseRates, kDoubleRates},
    {{0x15E4, 0x0074}, kBaseRates, kDoubleRates},
    {{0x15E4, 0x0078}, kBaseRates, kDoubleRates},
    {{0x15E4, 0x0040}, kBaseRates, kDoubleRates},
    {{0x09E8, 0x0010}, kBaseRates, kDoubleRates},
    {{0x0763, 0x4002}, kBaseRates, kDoubleRates},
    {{0x09E8, 0x207F}, kBaseRates, kDoubleRates},
};

bool fixupFirmwareChannels(Target& t)
{
    const FirmwareRow* row = rowFor(kFirmwareRows, t.device.mUsbId);
    if (!row) {
        return false;
    }
    ULONG rates = row->rates | (t.highSpeed ? row->highSpeedRates : 0);
    placeStreams(t, kFixedPlacement, static_cast<UCHAR>(t.device.getFirmwareOutChannels()),
                 static_cast<UCHAR>(t.device.getFirmwareInChannels()), rates);
    return true;
}

// Devices with fixed channel counts at high speed and stereo at full speed.
struct CountRow {
    UsbId device;
    UCHAR out;
    UCHAR in;
    ULONG highSpeedRates;
};

constexpr CountRow kClockRows[] = {
    {{0x1210, 0x001A}, 2, 2, kDoubleRates},
    {{0x1210, 0x0018}, 4, 6, kDoubleRates},
    {{0x1210, 0x0019}, 4, 10, kDoubleRates},
};

constexpr CountRow kMidiInterfaceRows[] = {
    {{0x0A4A, 0xA192}, 4, 6, kDoubleRates | kQuadRates},
    {{0x0A4A, 0x1015}, 4, 6, kDoubleRates | kQuadRates},
    {{0x0644, 0x8040}, 2, 2, kDoubleRates},
    {{0x0644, 0x8041}, 6, 6, kDoubleRates | kQuadRates},
};

constexpr CountRow kFixedInterfaceRows[] = {
    {{0x0644, 0x800F}, 4, 4, kDoubleRates},  {{0x0644, 0x8020}, 4, 4, kDoubleRates},
    {{0x0644, 0x8017}, 4, 16, kDoubleRates}, {{0x0644, 0x8030}, 4, 16, kDoubleRates},
    {{0x0644, 0x8034}, 4, 2, kDoubleRates},  {{0x0644, 0x8035}, 4, 6, kDoubleRates},
    {{0x0644, 0x8025}, 4, 16, kDoubleRates}, {{0x0644, 0x801E}, 2, 16, kDoubleRates},
    {{0x0A4A, 0x5B01}, 4, 6, kDoubleRates},  {{0x0A4A, 0x0014}, 4, 16, kDoubleRates},
    {{0x0562, 0x03EB}, 4, 4, kDoubleRates},
};

// Also offers all 32 inputs.
constexpr UsbId kWideInputDevice{0x0A4A, 0x0014};

template <size_t N>
bool fixupCounts(Target& t, const CountRow (&rows)[N], const StreamPlacement& place)
{
    const CountRow* row = rowFor(rows, t.device.mUsbId);
    if (!row) {
        return false;
    }
    ULONG rates = kBaseRates | (t.highSpeed ? row->highSpeedRates : 0);
    UCHAR out = t.highSpeed ? row->out : 2;
    UCHAR in = t.highSpeed ? row->in : 2;
    placeStreams(t, place, out, in, rates);
    return true;
}

void giveMidiInterfaceDevicesAudioClass(Target& t)
{
    DbgPrint("found wpl417 or compatible\n");
    constexpr UCHAR kAudioClass = 1;
    constexpr struct {
        UCHAR intf;
        UCHAR alternate;
    } kTargets[] = {{1, 0}, {2, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 0}};
    for (auto target : kTargets) {
        if (USBInterface* found = alternateOf(t, target.intf, target.alternate)) {
            found->bInterfaceClass = kAudioClass;
        }
    }
}

// Streaming on the second alternate of interface 1, at high speed only.
struct HighSpeedStereoRow {
    UsbId device;
    UCHAR alternate; // the one that streams
    UCHAR dropUpTo;  // alternates 1 .. dropUpTo of interfaces 2 and 1 are dropped
    ULONG rates;
};

constexpr HighSpeedStereoRow kHighSpeedStereoRows[] = {
    {{0x0A4A, 0x6A02}, 2, 1, kBaseRates | kDoubleRates | kQuadRates},
    {{0x0A4A, 0xF1A0}, 2, 1, kBaseRates | kDoubleRates | kQuadRates},
    {{0x0926, 0x0202}, 3, 2, k32000 | kBaseRates | kDoubleRates | kQuadRates},
};

bool fixupHighSpeedStereo(Target& t)
{
    const HighSpeedStereoRow* row = rowFor(kHighSpeedStereoRows, t.device.mUsbId);
    if (!row || !t.highSpeed) {
        return false;
    }
    for (UCHAR intf : {UCHAR(2), UCHAR(1)}) {
        for (UCHAR alternate = 1; alternate <= row->dropUpTo; ++alternate) {
            dropAlternate(t, intf, alternate);
        }
    }
    classOf(t, 1, 0);
    classOf(t, 1, row->alternate);
    format(t, 1, row->alternate, 2, kBits24, row->rates);
    return true;
}

void fixupVendorProtocol(Target& t)
{
    classOf(t, 1, 0);
    classOf(t, 1, 1);
    format(t, 1, 1, 2, kBits24, kBaseRates | (t.highSpeed ? kDoubleRates : 0));
}

} // namespace

void USBConfiguration::applyDeviceFixups(const KeObjectList& configurations,
                                         const DeviceSpecific& device)
{
    auto* config = static_cast<USBConfiguration*>(configurations.at(0));
    if (!config) {
        return;
    }
    Target t{*config, device, device.mHighSpeed != 0};
    applyMultiFormatFixups(*config, device);
    if (fixupBulkFamily(t) || fixupFirmwareChannels(t) ||
        fixupCounts(t, kClockRows, kFixedPlacement)) {
        return;
    }
    if (device.mUsbId.hasMidiInterface()) {
        giveMidiInterfaceDevicesAudioClass(t);
    }
    if (fixupCounts(t, kMidiInterfaceRows, kMidiInterfacePlacement)) {
        return;
    }
    if (fixupCounts(t, kFixedInterfaceRows, kFixedPlacement)) {
        if (device.mUsbId == kWideInputDevice) {
            extraFormat(t, 1, 1, 32, kBaseRates | kDoubleRates);
        }
        return;
    }
    if (fixupHighSpeedStereo(t)) {
        return;
    }
    if (device.isVendorProtocolDevice()) {
        fixupVendorProtocol(t);
        return;
    }
    applyOtherProductFixups(*config, device);
}
