// Per-device rewriting of the first configuration: devices whose descriptors do not describe
// their formats as USB Audio Class 1 streaming interfaces get the descriptors that would. Every
// later step (summaries, searches, negotiation) then needs no device cases of its own.
#include "kernel/device/device_fixups.h"

namespace {

constexpr StreamPlacement kFixedPlacement{0, 1, 1, true, true, false};
constexpr StreamPlacement kMidiInterfacePlacement{1, 2, 2, false, true, true};

// Devices whose channel counts come from their firmware.
struct FirmwareRow {
    UsbId device;
    ULONG rates;
    // Added to rates at high speed; 0 adds nothing. 0x15E4:0x0070 offers k44100 at full speed and
    // k44100 with k88200 at high speed.
    ULONG highSpeedRates;
};

// Holds the same products as ControlProducts::kFirmwareChannels, whose firmware answer carries the
// channel counts. Keep the two lists in step.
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

// The counts are read from the device record, so they must be stored there before the fix-ups run.
// False means that the product has no row and the caller tries the next table.
bool fixupFirmwareChannels(FixupTarget& t)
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
    // Added to kBaseRates at high speed only.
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

// The speed picks the whole shape. For 0x0644:0x8041, high speed gives 6 out and 6 in with base,
// double and quad rates; full speed gives 2 and 2 with base rates, whatever the row says.
template <size_t N>
bool fixupCounts(FixupTarget& t, const CountRow (&rows)[N], const StreamPlacement& place)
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

// Sets the class byte alone, unlike classOf, and writes no format. It claims no device: the caller
// goes on to the tables afterwards, so a product without a row there still keeps the audio class.
void giveMidiInterfaceDevicesAudioClass(FixupTarget& t)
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

// In each row dropUpTo is one less than alternate, so the streaming alternate survives: for
// 0x0926:0x0202, alternates 1 and 2 go and 3 streams.
constexpr HighSpeedStereoRow kHighSpeedStereoRows[] = {
    {{0x0A4A, 0x6A02}, 2, 1, kBaseRates | kDoubleRates | kQuadRates},
    {{0x0A4A, 0xF1A0}, 2, 1, kBaseRates | kDoubleRates | kQuadRates},
    {{0x0926, 0x0202}, 3, 2, k32000 | kBaseRates | kDoubleRates | kQuadRates},
};

bool fixupHighSpeedStereo(FixupTarget& t)
{
    const HighSpeedStereoRow* row = rowFor(kHighSpeedStereoRows, t.device.mUsbId);
    // At full speed even a listed product returns false with nothing changed, and the caller goes
    // on to the later fix-ups.
    if (!row || !t.highSpeed) {
        return false;
    }
    for (UCHAR intf : {UCHAR(2), UCHAR(1)}) {
        for (UCHAR alternate = 1; alternate <= row->dropUpTo; ++alternate) {
            dropAlternate(t, intf, alternate);
        }
    }
    // Interface 2 only loses alternates; the class and the stereo format go to interface 1 alone.
    classOf(t, 1, 0);
    classOf(t, 1, row->alternate);
    format(t, 1, row->alternate, 2, kBits24, row->rates);
    return true;
}

// Has no table: the caller has already established the group, and every member gets the same
// stereo 24-bit format on alternate 1 of interface 1.
void fixupVendorProtocol(FixupTarget& t)
{
    classOf(t, 1, 0);
    classOf(t, 1, 1);
    format(t, 1, 1, 2, kBits24, kBaseRates | (t.highSpeed ? kDoubleRates : 0));
}

} // namespace

// Edits the first configuration in place through the target; an empty list leaves nothing to do.
// The order of the steps decides: the first fix-up that returns true ends the work, so a product
// listed in two tables would get only the earlier one.
void USBConfiguration::applyDeviceFixups(const KeObjectList& configurations,
                                         const DeviceSpecific& device)
{
    auto* config = static_cast<USBConfiguration*>(configurations.at(0));
    if (!config) {
        return;
    }
    FixupTarget t{*config, device, device.mHighSpeed != 0};
    // Has no result to test, so the steps below still run after it and may edit the same
    // alternates.
    applyMultiFormatFixups(t);
    if (fixupBulkFamily(t) || fixupFirmwareChannels(t) ||
        fixupCounts(t, kClockRows, kFixedPlacement)) {
        return;
    }
    // Must stay ahead of the next table, whose match returns and would leave these interfaces
    // without the class byte.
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
    // Reached only by products that none of the returning steps above accepted.
    applyOtherProductFixups(t);
}
