// The editing steps of the fix-ups, on interfaces found by number and alternates by setting.
#include "kernel/device/device_fixups.h"

namespace {

// A null descriptor is skipped, so callers pass on what the add calls return without checking it.
void writeFormat(USBAudioStreamingDesc* desc, UCHAR channels, UCHAR bits, ULONG rates)
{
    if (desc) {
        desc->buildTypeI(channels, bits);
        desc->addRatesFromMask(rates);
    }
}

} // namespace

// A null result, as for an interface the configuration lacks, makes each step below leave the
// model unchanged.
USBInterface* alternateOf(FixupTarget& t, UCHAR intf, UCHAR alternate)
{
    USBInterface* found = t.config.findInterface(intf);
    // Setting 0 is the interface itself, even where a dropped alternate now reads 0.
    if (!found || alternate == 0) {
        return found;
    }
    return found->getAlternate(alternate);
}

void classOf(FixupTarget& t, UCHAR intf, UCHAR alternate)
{
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        found->setAudioStreamingClass();
    }
}

void format(FixupTarget& t, UCHAR intf, UCHAR alternate, UCHAR channels, UCHAR bits, ULONG rates)
{
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        writeFormat(found->getOrAddStreamingDesc(), channels, bits, rates);
    }
}

// Adds a further descriptor where format can reuse the present one, so the alternate offers both
// formats. An empty rate mask returns first, which avoids leaving a format without rates.
void extraFormat(FixupTarget& t, UCHAR intf, UCHAR alternate, UCHAR channels, ULONG rates)
{
    if (rates == 0) {
        return;
    }
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        writeFormat(found->addStreamingDesc(), channels, kBits24, rates);
    }
}

// Setting 0 would reset the interface object itself; the calls in placeStream and
// fixupHighSpeedStereo start at 1.
void dropAlternate(FixupTarget& t, UCHAR intf, UCHAR alternate)
{
    if (USBInterface* found = alternateOf(t, intf, alternate)) {
        found->reset();
    }
}

namespace {

void placeStream(FixupTarget& t, const StreamPlacement& place, UCHAR intf, UCHAR channels,
                 ULONG rates)
{
    // The drop comes first, so that the reset cannot hit a class or format written further down.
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

} // namespace

// Both directions share the alternate number and the rate mask; only interface and channel count
// differ.
void placeStreams(FixupTarget& t, const StreamPlacement& place, UCHAR out, UCHAR in, ULONG rates)
{
    placeStream(t, place, place.outInterface, out, rates);
    placeStream(t, place, place.inInterface, in, rates);
}
