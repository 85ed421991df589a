// Fix-ups of single products outside the families.
#include "kernel/device/device_fixups.h"

namespace {

constexpr ULONG kSixRates = kBaseRates | kDoubleRates | kQuadRates;
constexpr ULONG kMultiFormatRates = k44100 | k48000 | k96000 | k192000;

// Stereo, 24 bits in 3 bytes, at 44100 and 48000 Hz, as the device should have described it.
constexpr UCHAR kStereo24Format[] = {14, 0x24, 2,    1,    2,    3,    24,
                                     2,  0x44, 0xAC, 0x00, 0x80, 0xBB, 0x00};

void parseStereo24Format(USBInterface* alternate)
{
    USBAudioStreamingDesc* desc = alternate ? alternate->getOrAddStreamingDesc() : nullptr;
    if (desc) {
        KeByteReader reader(kStereo24Format, sizeof(kStereo24Format));
        desc->parse(reader);
    }
}

struct MultiFormat {
    UCHAR intf;
    UCHAR alternate;
    UCHAR channels;
    UCHAR bits;
};

constexpr UsbId kMultiFormatDevice{0x0D8C, 0x0302};
constexpr MultiFormat kMultiFormats[] = {
    {1, 1, 8, 16}, {1, 2, 8, 24}, {1, 3, 2, 16}, {1, 4, 2, 24}, {1, 5, 6, 16},
    {1, 6, 6, 24}, {1, 7, 4, 16}, {1, 8, 4, 24}, {2, 1, 2, 16}, {2, 2, 2, 24},
};

constexpr UsbId kPatchedClassesDevice{0x0DBA, 0x1000};
constexpr UsbId kPatchedInterfaceDevice{0x1604, 0x8006};
constexpr UsbId kClockSourceDevice{0x20B1, 0x0002};

void fixupStereo24Devices(FixupTarget& t)
{
    UsbId id = t.device.mUsbId;
    if (id == kPatchedClassesDevice && t.config.findInterface(0) && t.config.findInterface(1)) {
        parseStereo24Format(alternateOf(t, 1, 1));
    }
    if (id == kPatchedInterfaceDevice && t.config.findInterface(0)) {
        classOf(t, 0, 0);
        dropAlternate(t, 0, 1);
        classOf(t, 0, 2);
        parseStereo24Format(alternateOf(t, 0, 2));
    }
}

// Its streaming formats are usable only with its clock source, which it has at high speed.
void fixupClockSourceDevice(FixupTarget& t)
{
    if (t.device.mUsbId != kClockSourceDevice || !t.highSpeed || !t.device.mClockSourceId) {
        return;
    }
    constexpr struct {
        UCHAR intf;
        const char* log;
    } kDirections[] = {{1, "INIT XMOS OUT\n"}, {2, "INIT XMOS IN\n"}};
    for (auto direction : kDirections) {
        classOf(t, direction.intf, 0);
        USBInterface* alternate = alternateOf(t, direction.intf, 1);
        USBAudioStreamingDesc* desc = alternate ? alternate->getOrAddStreamingDesc() : nullptr;
        if (desc) {
            desc->clear();
            DbgPrint(direction.log);
            format(t, direction.intf, 1, 2, 32, kSixRates);
        }
    }
}

} // namespace

void applyMultiFormatFixups(FixupTarget& t)
{
    if (t.device.mUsbId != kMultiFormatDevice) {
        return;
    }
    classOf(t, 1, 0);
    classOf(t, 2, 0);
    for (const MultiFormat& entry : kMultiFormats) {
        format(t, entry.intf, entry.alternate, entry.channels, entry.bits, kMultiFormatRates);
    }
    dropAlternate(t, 2, 3);
}

void applyOtherProductFixups(FixupTarget& t)
{
    fixupStereo24Devices(t);
    fixupClockSourceDevice(t);
}
