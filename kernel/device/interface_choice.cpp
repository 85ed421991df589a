// Which configuration and interfaces the driver uses: the MIDI or vendor interface of the small
// families' pipes, the AudioControl and HID interfaces and the two streaming interfaces, with the
// alternates that the negotiated format (negotiation.cpp) picks from them.
//
// PASSIVE_LEVEL under the device mutex, before the kernel device selects the configuration.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"

namespace {

// Their MIDI interface is the one numbered just before the one that says so.
constexpr UsbId kMidiBeforeMidiInterface[] = {{0x1210, 0x0001}, {0x1210, 0x0002}};
// With four inputs they stream them from interface 10.
constexpr UsbId kFourInputsOnInterface10[] = {{0x1210, 0x0001}, {0x1210, 0x0002}};
constexpr ULONG kFourInputs = 4;
constexpr UCHAR kFourInputsInterface = 10;

// Without a MIDI or vendor interface their pipes are on alternate 1 of interface 0.
constexpr UsbId kPipesOnInterface0[] = {
    {0x0644, 0x800E}, {0x0644, 0x8021}, {0x0644, 0x800F}, {0x0644, 0x8020}, {0x0644, 0x8017},
    {0x0644, 0x8030}, {0x0644, 0x8034}, {0x0644, 0x8035}, {0x0644, 0x8025}, {0x15E4, 0x0079},
    {0x15E4, 0x0026}, {0x15E4, 0x0071}, {0x15E4, 0x002C}, {0x15E4, 0x0075}, {0x15E4, 0x0074},
    {0x15E4, 0x0078}, {0x15E4, 0x0040}, {0x09E8, 0x0010}, {0x0763, 0x4002}, {0x09E8, 0x207F},
    {0x1210, 0x001A}, {0x1210, 0x0018}, {0x1210, 0x0019}, {0x0A4A, 0x5B01}, {0x0A4A, 0x0014},
    {0x0562, 0x03EB},
};

USBInterface* alternateOfInterface(USBConfiguration* configuration, UCHAR number, UCHAR alternate)
{
    USBInterface* iface = configuration->findInterface(number);
    return iface ? iface->getAlternate(alternate) : nullptr;
}

} // namespace

bool KxDevice::chooseInterfacesAndFormat()
{
    if (!takeConfiguration()) {
        return false;
    }
    mpInterfaceMidi = chooseMidiInterface();
    mpInterfaceAC = mpConfiguration->findAudioControlInterface();
    mpInterfaceHid = mpConfiguration->findHidInterface();
    chooseStreamingInterfaces();

    USBInterface* in = nullptr;
    USBInterface* out = nullptr;
    negotiateStoredFormat(&in, &out);
    if (listContains(Products::kFixedInputAlternate, usbId())) {
        in = alternateOfInterface(mpConfiguration, 1, 1);
    }
    mpInterfaceIn = in;
    mpInterfaceOut = out;
    if (isVendorProtocolDevice() && !hasStreamMidi() && !hasMidiInterface()) {
        mpInterfaceMidi = nullptr;
    }
    return true;
}

// A stored index beyond the last configuration falls back to the first one. Without any
// configuration nothing changes.
bool KxDevice::takeConfiguration()
{
    StreamFormat& format = *currentFormat();
    mpConfiguration = getConfiguration(LONG(format.Configuration));
    if (!mpConfiguration) {
        mpConfiguration = getConfiguration(0);
        format.Configuration = mpConfiguration ? 0 : format.Configuration;
    }
    return mpConfiguration != nullptr;
}

USBInterface* KxDevice::chooseMidiInterface() const
{
    USBInterface* midi = mpConfiguration->findMidiInterface();
    if (midi && listContains(kMidiBeforeMidiInterface, usbId())) {
        midi = midi->bInterfaceNumber > 0
                   ? mpConfiguration->findInterface(UCHAR(midi->bInterfaceNumber - 1))
                   : nullptr;
    }
    if (!midi) {
        midi = mpConfiguration->findVendorInterface();
    }
    if (!midi && (isBulkStreamingDevice() || listContains(kPipesOnInterface0, usbId()))) {
        midi = alternateOfInterface(mpConfiguration, 0, 1);
    }
    return midi;
}

// Leaves the interface objects, not yet their alternates, in mpInterfaceIn and mpInterfaceOut.
void KxDevice::chooseStreamingInterfaces()
{
    mpInterfaceIn = nullptr;
    mpInterfaceOut = nullptr;
    if (listContains(kFourInputsOnInterface10, usbId()) &&
        currentFormat()->InChannels == kFourInputs) {
        mpInterfaceIn = mpConfiguration->findInterface(kFourInputsInterface);
    }
    if (isBulkStreamingDevice() || usesFixedStreamingInterfaces()) {
        mpInterfaceOut = mpConfiguration->findInterface(0);
        mpInterfaceIn = mpConfiguration->findInterface(1);
    }
    if (!mpInterfaceIn) {
        mpInterfaceIn = mpConfiguration->findStreamingInInterface();
    }
    if (!mpInterfaceOut) {
        mpInterfaceOut = mpConfiguration->findStreamingOutInterface();
    }
}
