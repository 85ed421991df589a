#include "kernel/device/device_fixups.h"

namespace {

constexpr ULONG kRates44To192 =
    (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6);
constexpr ULONG kRates44_48_96_192 = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 6);

USBInterface* alternateOf(USBConfiguration& config, UCHAR intf, UCHAR alternate)
{
    USBInterface* found = config.findInterface(intf);
    return found ? found->getAlternate(alternate) : nullptr;
}

void setFormat(USBInterface* alternate, UCHAR channels, UCHAR bits, ULONG rates)
{
    USBAudioStreamingDesc* desc = alternate ? alternate->getOrAddStreamingDesc() : nullptr;
    if (desc) {
        desc->buildTypeI(channels, bits);
        desc->addRatesFromMask(rates);
    }
}

void setStreamingClass(USBInterface* intf)
{
    if (intf) {
        intf->setAudioStreamingClass();
    }
}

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

void fixupStereo24Devices(USBConfiguration& config, const DeviceSpecific& device)
{
    if (device.mUsbId == UsbId(0x0DBA, 0x1000) && config.findInterface(0) &&
        config.findInterface(1)) {
        parseStereo24Format(alternateOf(config, 1, 1));
    }
    if (device.mUsbId == UsbId(0x1604, 0x8006) && config.findInterface(0)) {
        setStreamingClass(config.findInterface(0));
        if (USBInterface* dropped = alternateOf(config, 0, 1)) {
            dropped->reset();
        }
        USBInterface* alternate = alternateOf(config, 0, 2);
        setStreamingClass(alternate);
        parseStereo24Format(alternate);
    }
}

// Its clock source entity answers only at high speed.
void fixupClockSourceDevice(USBConfiguration& config, const DeviceSpecific& device)
{
    if (device.mUsbId != UsbId(0x20B1, 0x0002) || !device.mHighSpeed || !device.mClockSourceId) {
        return;
    }
    constexpr struct {
        UCHAR intf;
        const char* log;
    } kDirections[] = {{1, "INIT XMOS OUT\n"}, {2, "INIT XMOS IN\n"}};
    for (auto direction : kDirections) {
        setStreamingClass(config.findInterface(direction.intf));
        USBInterface* alternate = alternateOf(config, direction.intf, 1);
        USBAudioStreamingDesc* desc = alternate ? alternate->getOrAddStreamingDesc() : nullptr;
        if (desc) {
            desc->clear();
            DbgPrint(direction.log);
            desc->buildTypeI(2, 32);
            desc->addRatesFromMask(kRates44To192);
        }
    }
}

} // namespace

void applyMultiFormatFixups(USBConfiguration& config, const DeviceSpecific& device)
{
    if (device.mUsbId != kMultiFormatDevice) {
        return;
    }
    setStreamingClass(config.findInterface(1));
    setStreamingClass(config.findInterface(2));
    for (const MultiFormat& entry : kMultiFormats) {
        setFormat(alternateOf(config, entry.intf, entry.alternate), entry.channels, entry.bits,
                  kRates44_48_96_192);
    }
    if (USBInterface* dropped = alternateOf(config, 2, 3)) {
        dropped->reset();
    }
}

void applyOtherProductFixups(USBConfiguration& config, const DeviceSpecific& device)
{
    fixupStereo24Devices(config, device);
    fixupClockSourceDevice(config, device);
}
