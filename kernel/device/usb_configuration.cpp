// A configuration: its header, the walk over its interfaces and the lookups of the configuration
// code.
#include "kernel/device/usb_descriptors.h"

#include <cstring>

namespace {

enum DescriptorType : UCHAR { kConfigurationType = 2, kInterfaceType = 4, kAssociationType = 11 };

constexpr UCHAR kConfigurationLength = 9;

} // namespace

USBConfiguration::~USBConfiguration()
{
    reset();
}

void USBConfiguration::reset()
{
    bNumInterfaces = bConfigurationValue = iConfiguration = bmAttributes = bMaxPower = 0;
    kxFree(mpRaw, mRawLength);
    mpRaw = nullptr;
    mRawLength = 0;
}

bool USBConfiguration::parse(KeByteReader& reader, UsbId device)
{
    reset();
    UCHAR length = 0;
    UCHAR type = 0;
    reader.readU8(&length);
    if (length < kConfigurationLength) {
        return false;
    }
    reader.readU8(&type);
    if (type != kConfigurationType) {
        return false;
    }
    reader.readU16(&wTotalLength);
    UCHAR* fields[] = {&bNumInterfaces, &bConfigurationValue, &iConfiguration, &bmAttributes,
                       &bMaxPower};
    for (UCHAR* field : fields) {
        reader.readU8(field);
    }
    for (skipAssociation(reader); reader.peek(1) == kInterfaceType; skipAssociation(reader)) {
        USBInterface* intf = new USBInterface(this, nullptr);
        if (intf && (!intf->parse(reader, device) || !mInterfaces.add(intf))) {
            intf->destroy();
        }
        if (!intf) {
            break;
        }
    }
    keepCopy(reader);
    return true;
}

// One interface association descriptor in front of an interface is passed over.
void USBConfiguration::skipAssociation(KeByteReader& reader)
{
    ULONG length = reader.peek(0);
    if (reader.peek(1) == kAssociationType && reader.remaining() >= length + 2) {
        reader.skip(length);
    }
}

void USBConfiguration::keepCopy(const KeByteReader& reader)
{
    ULONG length = wTotalLength < reader.getSize() ? wTotalLength : reader.getSize();
    UCHAR* copy = static_cast<UCHAR*>(kxAlloc(length ? length : 1));
    if (!copy) {
        return;
    }
    std::memcpy(copy, reader.getData(), length);
    mpRaw = copy;
    mRawLength = length;
}

USBInterface* USBConfiguration::getInterface(LONG index) const
{
    return static_cast<USBInterface*>(mInterfaces.at(index));
}

USBInterface* USBConfiguration::findInterface(UCHAR interfaceNumber) const
{
    for (LONG i = 0; i < mInterfaces.count(); ++i) {
        if (getInterface(i)->bInterfaceNumber == interfaceNumber) {
            return getInterface(i);
        }
    }
    return nullptr;
}

USBInterface* USBConfiguration::findFirst(bool (USBInterface::*test)() const) const
{
    for (LONG i = 0; i < mInterfaces.count(); ++i) {
        if ((getInterface(i)->*test)()) {
            return getInterface(i);
        }
    }
    return nullptr;
}

USBInterface* USBConfiguration::findAudioControlInterface() const
{
    return findFirst(&USBInterface::isAudioControl);
}

USBInterface* USBConfiguration::findStreamingInInterface() const
{
    return findFirst(&USBInterface::isStreamingIn);
}

USBInterface* USBConfiguration::findStreamingOutInterface() const
{
    return findFirst(&USBInterface::isStreamingOut);
}

USBInterface* USBConfiguration::findHidInterface() const
{
    return findFirst(&USBInterface::isHid);
}

USBInterface* USBConfiguration::findVendorInterface() const
{
    return findFirst(&USBInterface::isVendorSpecific);
}

USBInterface* USBConfiguration::findMidiInterface() const
{
    return findFirst(&USBInterface::isMidiStreaming);
}
