// Endpoint, HID and device descriptors.
#include "kernel/device/usb_descriptors.h"

namespace {

enum DescriptorType : UCHAR {
    kDeviceType = 1,
    kEndpointType = 5,
    kHidType = 0x21,
    kCsEndpointType = 0x25,
};

enum TransferType : UCHAR { kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

constexpr UCHAR kDeviceDescriptorLength = 18;
constexpr UCHAR kEndpointLength = 9;
constexpr UCHAR kShortEndpointLength = 7;
constexpr UCHAR kHidLength = 9;

// Feedback endpoints carry 3 or 4 bytes and the keep-alive pipe 4: anything larger is audio.
constexpr USHORT kLargestControlPacket = 32;

UCHAR readByte(KeByteReader& reader)
{
    UCHAR value = 0;
    reader.readU8(&value);
    return value;
}

USHORT readWord(KeByteReader& reader)
{
    USHORT value = 0;
    reader.readU16(&value);
    return value;
}

} // namespace

void USBDeviceDescriptor::parse(KeByteReader& reader)
{
    *this = USBDeviceDescriptor{};
    if (readByte(reader) < kDeviceDescriptorLength || readByte(reader) != kDeviceType) {
        return;
    }
    bcdUSB = readWord(reader);
    bDeviceClass = readByte(reader);
    bDeviceSubClass = readByte(reader);
    bDeviceProtocol = readByte(reader);
    bMaxPacketSize0 = readByte(reader);
    idVendor = readWord(reader);
    idProduct = readWord(reader);
    bcdDevice = readWord(reader);
    iManufacturer = readByte(reader);
    iProduct = readByte(reader);
    iSerialNumber = readByte(reader);
    bNumConfigurations = readByte(reader);
}

void USBEndpoint::reset()
{
    bEndpointAddress = mEndpointNumber = bmAttributes = 0;
    wMaxPacketSize = mTransactionsPerMicroframe = mMaxPacketSize = 0;
    bInterval = bRefresh = bSynchAddress = 0;
    mSyncType = UsbSyncType::None;
    mClassControls = 0;
    mMaxPacketsOnly = bLockDelayUnits = 0;
    wLockDelay = 0;
}

bool USBEndpoint::parse(KeByteReader& reader)
{
    reset();
    UCHAR length = readByte(reader);
    if ((length != kEndpointLength && length != kShortEndpointLength) ||
        readByte(reader) != kEndpointType) {
        return false;
    }
    bEndpointAddress = readByte(reader);
    mEndpointNumber = bEndpointAddress & 0x0F;
    bmAttributes = readByte(reader);
    mSyncType = static_cast<UsbSyncType>((bmAttributes >> 2) & 0x03);
    wMaxPacketSize = readWord(reader);
    USHORT transactions = static_cast<USHORT>((wMaxPacketSize >> 11) + 1);
    mTransactionsPerMicroframe = transactions > 3 ? 3 : transactions;
    mMaxPacketSize = wMaxPacketSize & 0x7FF;
    bInterval = readByte(reader);
    if (length == kEndpointLength) {
        bRefresh = readByte(reader);
        bSynchAddress = readByte(reader);
        parseClassSpecific(reader);
    } else {
        mMaxPacketsOnly = 1;
    }
    // Audio data endpoints are served every frame or every fourth one, nothing else.
    bool isocData = isIsocDataIn() || isIsocDataOut();
    return !isocData || bInterval == 1 || bInterval == 4;
}

void USBEndpoint::parseClassSpecific(KeByteReader& reader)
{
    if (reader.peek(1) != kCsEndpointType) {
        return;
    }
    UCHAR length = readByte(reader);
    readByte(reader); // type
    readByte(reader); // subtype
    UCHAR attributes = readByte(reader);
    mClassControls = attributes & 0x03;
    mMaxPacketsOnly = (attributes >> 7) & 1;
    bLockDelayUnits = readByte(reader);
    if (length >= 7) {
        wLockDelay = readWord(reader);
        reader.skip(length - 7);
    } else if (length == 6) {
        readByte(reader);
    }
}

bool USBEndpoint::isIsocDataIn() const
{
    return isIn() && transferType() == kIsochronous && mMaxPacketSize > kLargestControlPacket;
}

bool USBEndpoint::isIsocDataOut() const
{
    return !isIn() && transferType() == kIsochronous && mMaxPacketSize > kLargestControlPacket;
}

bool USBEndpoint::isIsocOutInRange(USHORT minimum, USHORT maximum) const
{
    return !isIn() && transferType() == kIsochronous && minimum <= mMaxPacketSize &&
           mMaxPacketSize <= maximum;
}

bool USBEndpoint::isInterruptIn() const
{
    return isIn() && transferType() == kInterrupt;
}

bool USBEndpoint::isInterruptOut() const
{
    return !isIn() && transferType() == kInterrupt;
}

bool USBEndpoint::isBulkIn() const
{
    return isIn() && transferType() == kBulk;
}

bool USBEndpoint::isBulkOut() const
{
    return !isIn() && transferType() == kBulk;
}

void USBEndpoint::fillEndpointInfo(USBEndpointInfo& info) const
{
    info.wMaxPacketSize = wMaxPacketSize;
    info.bEndpointAddress = bEndpointAddress;
}

void USBHidDescriptor::reset()
{
    bcdHID = 0;
    bCountryCode = bNumDescriptors = bClassDescriptorType = 0;
    wDescriptorLength = 0;
}

bool USBHidDescriptor::parse(KeByteReader& reader)
{
    reset();
    UCHAR length = readByte(reader);
    if (length < kHidLength || readByte(reader) != kHidType) {
        return false;
    }
    bcdHID = readWord(reader);
    bCountryCode = readByte(reader);
    bNumDescriptors = readByte(reader);
    bClassDescriptorType = readByte(reader);
    wDescriptorLength = readWord(reader);
    // Further class descriptor entries are not used.
    reader.skip(length - kHidLength);
    return true;
}
