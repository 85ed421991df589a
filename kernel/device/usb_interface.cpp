// Interfaces and their alternate settings: the walk over the descriptors behind an interface
// descriptor, and the merge of alternate settings that offer the same single format.
#include "kernel/device/usb_descriptors.h"

#include <cstring>

namespace {

enum DescriptorType : UCHAR { kInterfaceType = 4, kEndpointType = 5, kHidType = 0x21 };

enum AudioSubclass : UCHAR { kAudioControl = 1, kAudioStreaming = 2 };

constexpr UCHAR kInterfaceLength = 9;

// Every step of a walk moves on, even over a descriptor that claims a length of 0.
ULONG stepLength(const KeByteReader& reader)
{
    return reader.peek(0) ? reader.peek(0) : 1;
}

ULONG offsetOf(const KeByteReader& reader)
{
    return reader.getSize() - reader.remaining();
}

} // namespace

USBInterface::~USBInterface()
{
    freeCopy();
}

void USBInterface::freeCopy()
{
    kxFree(mpRaw, mRawLength);
    mpRaw = nullptr;
    mRawLength = 0;
    mReader.attach(nullptr, 0);
}

void USBInterface::reset()
{
    bInterfaceNumber = bAlternateSetting = bNumEndpoints = 0;
    bInterfaceClass = bInterfaceSubClass = bInterfaceProtocol = iInterface = 0;
    mAudioControl.deleteAll();
    mAudioStreaming.deleteAll();
    mAlternates.deleteAll();
    mEndpoints.deleteAll();
    freeCopy();
}

bool USBInterface::parse(KeByteReader& reader, UsbId device)
{
    reset();
    mUsbId = device;
    ULONG start = offsetOf(reader);
    if (!parseHeader(reader)) {
        return false;
    }
    while (reader.remaining() && parseStep(reader)) {
    }
    keepCopy(reader, start);
    return true;
}

bool USBInterface::parseHeader(KeByteReader& reader)
{
    UCHAR length = 0;
    UCHAR type = 0;
    reader.readU8(&length);
    if (length < kInterfaceLength) {
        return false;
    }
    reader.readU8(&type);
    if (type != kInterfaceType) {
        return false;
    }
    UCHAR* fields[] = {&bInterfaceNumber,   &bAlternateSetting,  &bNumEndpoints, &bInterfaceClass,
                       &bInterfaceSubClass, &bInterfaceProtocol, &iInterface};
    for (UCHAR* field : fields) {
        reader.readU8(field);
    }
    reader.skip(length - kInterfaceLength);
    return true;
}

// One descriptor of the walk; false ends the walk without consuming the descriptor.
bool USBInterface::parseStep(KeByteReader& reader)
{
    switch (reader.peek(1)) {
    case 0:
        reader.skip(stepLength(reader));
        return true;
    case kInterfaceType:
        // Alternate settings never nest: only an alternate-0 object takes them.
        if (reader.peek(2) != bInterfaceNumber || isAlternate()) {
            return false;
        }
        parseAlternate(reader);
        return true;
    case kEndpointType:
        parseInto<USBEndpoint>(mEndpoints, reader, this);
        return true;
    case kHidType:
        parseInto<USBHidDescriptor>(mHid, reader);
        return true;
    case kCsInterfaceType:
        parseClassSpecific(reader);
        return true;
    default:
        reader.skip(stepLength(reader));
        return false;
    }
}

template <typename Object, typename... Args>
void USBInterface::parseInto(KeObjectList& list, KeByteReader& reader, Args... args)
{
    Object* object = new Object(args...);
    if (!object) {
        reader.skip(stepLength(reader));
        return;
    }
    // A list holds 64 objects; one that it refuses is not part of the tree.
    if (!object->parse(reader) || !list.add(object)) {
        object->destroy();
    }
}

void USBInterface::parseClassSpecific(KeByteReader& reader)
{
    if (bInterfaceSubClass == kAudioControl) {
        parseInto<USBAudioControlDesc>(mAudioControl, reader);
    } else if (bInterfaceSubClass == kAudioStreaming) {
        parseInto<USBAudioStreamingDesc>(mAudioStreaming, reader);
    } else {
        reader.skip(stepLength(reader));
    }
}

void USBInterface::parseAlternate(KeByteReader& reader)
{
    USBInterface* alternate = new USBInterface(mpConfiguration, this);
    if (!alternate) {
        reader.skip(stepLength(reader));
        return;
    }
    if (!alternate->parse(reader, mUsbId) || !mAlternates.add(alternate)) {
        alternate->destroy();
        return;
    }
    mergeDuplicateAlternate(alternate);
}

void USBInterface::keepCopy(const KeByteReader& reader, ULONG start)
{
    ULONG length = offsetOf(reader) - start;
    UCHAR* copy = static_cast<UCHAR*>(kxAlloc(length ? length : 1));
    if (!copy) {
        return;
    }
    std::memcpy(copy, reader.getData() + start, length);
    mpRaw = copy;
    mRawLength = length;
    mReader.attach(mpRaw, mRawLength);
}

// Of two alternate settings with the same single rate, channels and resolution, the one with the
// larger packets stays. The first endpoint whose sizes differ decides, so one of them always stays.
void USBInterface::mergeDuplicateAlternate(USBInterface* added)
{
    USBAlternateInfo addedInfo{};
    USBAlternateInfo foundInfo{};
    const USBFormatInfo& format = addedInfo.format;
    if (added->fillAlternateInfo(addedInfo, mUsbId, 0) < 0 || format.continuous ||
        format.rateCount != 1) {
        return;
    }
    USBInterface* found =
        findAlternateForFormat(format.rates[0], format.bNrChannels, format.bBitResolution, mUsbId);
    if (!found || found == this || found == added) {
        return;
    }
    if (found->fillAlternateInfo(foundInfo, mUsbId, 0) < 0 || foundInfo.format.continuous ||
        foundInfo.format.rateCount != 1 || foundInfo.endpointCount != addedInfo.endpointCount) {
        return;
    }
    for (ULONG i = 0; i < addedInfo.endpointCount; ++i) {
        USHORT earlier = foundInfo.endpoints[i].wMaxPacketSize;
        USHORT later = addedInfo.endpoints[i].wMaxPacketSize;
        if (earlier != later) {
            mAlternates.removeAndDelete(earlier < later ? found : added);
            return;
        }
    }
}
