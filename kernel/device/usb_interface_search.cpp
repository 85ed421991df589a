// Lookups, class predicates, format searches and the editing operations of the fix-ups.
#include "kernel/device/usb_descriptors.h"

namespace {

enum AudioSubclass : UCHAR { kAudioControl = 1, kAudioStreaming = 2, kMidiStreaming = 3 };

constexpr UCHAR kAudioClass = 1;
constexpr UCHAR kHidClass = 3;
constexpr UCHAR kVendorClass = 0xFF;

template <typename Object>
Object* entryAt(const KeObjectList& list, LONG index)
{
    return static_cast<Object*>(list.at(index));
}

} // namespace

USBInterface* USBInterface::getAlternateAt(LONG index) const
{
    return entryAt<USBInterface>(mAlternates, index);
}

USBInterface* USBInterface::getAlternate(UCHAR alternateSetting)
{
    for (LONG i = 0; i < mAlternates.count(); ++i) {
        USBInterface* alternate = getAlternateAt(i);
        if (alternate->bAlternateSetting == alternateSetting) {
            return alternate;
        }
    }
    return (alternateSetting == 0 && bAlternateSetting == 0) ? this : nullptr;
}

USBEndpoint* USBInterface::getEndpointAt(LONG index) const
{
    return entryAt<USBEndpoint>(mEndpoints, index);
}

USBAudioStreamingDesc* USBInterface::getStreamingDescAt(LONG index) const
{
    return entryAt<USBAudioStreamingDesc>(mAudioStreaming, index);
}

template <typename Test>
USBEndpoint* USBInterface::findEndpoint(Test test) const
{
    for (LONG i = 0; i < mEndpoints.count(); ++i) {
        USBEndpoint* endpoint = getEndpointAt(i);
        if (test(*endpoint)) {
            return endpoint;
        }
    }
    return nullptr;
}

USBEndpoint* USBInterface::findEndpointByAddress(UCHAR address) const
{
    return findEndpoint([address](const USBEndpoint& e) { return e.bEndpointAddress == address; });
}

USBEndpoint* USBInterface::findIsocDataIn() const
{
    return findEndpoint([](const USBEndpoint& e) { return e.isIsocDataIn(); });
}

USBEndpoint* USBInterface::findIsocDataOut() const
{
    return findEndpoint([](const USBEndpoint& e) { return e.isIsocDataOut(); });
}

USBEndpoint* USBInterface::findIsocOutInRange(USHORT minimum, USHORT maximum) const
{
    return findEndpoint([=](const USBEndpoint& e) { return e.isIsocOutInRange(minimum, maximum); });
}

USBEndpoint* USBInterface::findInterruptIn() const
{
    return findEndpoint([](const USBEndpoint& e) { return e.isInterruptIn(); });
}

USBEndpoint* USBInterface::findInterruptOut() const
{
    return findEndpoint([](const USBEndpoint& e) { return e.isInterruptOut(); });
}

// Endpoint number 0 takes any number.
USBEndpoint* USBInterface::findBulkIn(UCHAR endpointNumber) const
{
    return findEndpoint([endpointNumber](const USBEndpoint& e) {
        return e.isBulkIn() && (endpointNumber == 0 || e.mEndpointNumber == endpointNumber);
    });
}

USBEndpoint* USBInterface::findBulkOut(UCHAR endpointNumber) const
{
    return findEndpoint([endpointNumber](const USBEndpoint& e) {
        return e.isBulkOut() && (endpointNumber == 0 || e.mEndpointNumber == endpointNumber);
    });
}

bool USBInterface::anyEndpoint(bool (USBEndpoint::*test)() const) const
{
    if (findEndpoint([test](const USBEndpoint& e) { return (e.*test)(); })) {
        return true;
    }
    for (LONG i = 0; i < mAlternates.count(); ++i) {
        if (getAlternateAt(i)->findEndpoint([test](const USBEndpoint& e) { return (e.*test)(); })) {
            return true;
        }
    }
    return false;
}

bool USBInterface::isAudioControl() const
{
    return bInterfaceClass == kAudioClass && bInterfaceSubClass == kAudioControl;
}

bool USBInterface::isAudioStreamingClass() const
{
    return bInterfaceClass == kAudioClass && bInterfaceSubClass == kAudioStreaming;
}

bool USBInterface::isStreamingOut() const
{
    return isAudioStreamingClass() && anyEndpoint(&USBEndpoint::isIsocDataOut);
}

bool USBInterface::isStreamingIn() const
{
    return isAudioStreamingClass() && anyEndpoint(&USBEndpoint::isIsocDataIn);
}

bool USBInterface::isMidiStreaming() const
{
    return bInterfaceClass == kAudioClass && bInterfaceSubClass == kMidiStreaming;
}

bool USBInterface::isHid() const
{
    return bInterfaceClass == kHidClass && bInterfaceSubClass == 0;
}

bool USBInterface::isVendorSpecific() const
{
    return bInterfaceClass == kVendorClass;
}

bool USBInterface::supportsFormat(ULONG rate, ULONG channels, ULONG bits, UsbId device) const
{
    USBFormatInfo format{};
    for (LONG i = 0; i < mAudioStreaming.count(); ++i) {
        const USBAudioStreamingDesc* desc = getStreamingDescAt(i);
        if (!desc->isTypeI()) {
            continue;
        }
        desc->fillFormatInfo(format, device);
        if (format.bNrChannels != channels || format.bBitResolution != bits) {
            continue;
        }
        if (format.continuous && format.minRate <= rate && rate <= format.maxRate) {
            return true;
        }
        for (ULONG r = 0; !format.continuous && r < format.rateCount; ++r) {
            if (format.rates[r] == rate) {
                return true;
            }
        }
    }
    return false;
}

USBInterface* USBInterface::findAlternateForFormat(ULONG rate, ULONG channels, ULONG bits,
                                                   UsbId device)
{
    if (!isAudioStreamingClass()) {
        return nullptr;
    }
    if (supportsFormat(rate, channels, bits, device)) {
        return this;
    }
    for (LONG i = 0; i < mAlternates.count(); ++i) {
        USBInterface* alternate = getAlternateAt(i);
        if (alternate->supportsFormat(rate, channels, bits, device)) {
            return alternate;
        }
    }
    return nullptr;
}

void USBInterface::setAudioStreamingClass()
{
    bInterfaceClass = kAudioClass;
    bInterfaceSubClass = kAudioStreaming;
}

USBAudioStreamingDesc* USBInterface::addStreamingDesc()
{
    USBAudioStreamingDesc* desc = new USBAudioStreamingDesc();
    if (desc && !mAudioStreaming.add(desc)) {
        desc->destroy();
        return nullptr;
    }
    return desc;
}

USBAudioStreamingDesc* USBInterface::getOrAddStreamingDesc()
{
    USBAudioStreamingDesc* first = getStreamingDescAt(0);
    return first ? first : addStreamingDesc();
}
