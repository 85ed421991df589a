// The device's descriptors as a tree of objects: configurations hold their interfaces, each
// interface (alternate setting 0) holds its alternate settings, and every interface or alternate
// holds its endpoints, class-specific audio descriptors and HID descriptors.
//
// Built, rewritten and searched at PASSIVE_LEVEL by the start and configuration paths, which the
// device mutex serialises; nothing here locks. The streaming code keeps only the pipe handles and
// packet sizes that it took while configuring.
#pragma once

#include "kernel/device/audio_descriptors.h"
#include "shared/device_info.h"
#include "shared/device_specific.h"
#include "shared/kernel/ke_byte_reader.h"
#include "shared/kernel/ke_object.h"
#include "shared/usb_id.h"

class USBConfiguration;
class USBInterface;

// The standard device descriptor less its length and type; answered raw to user mode.
struct USBDeviceDescriptor {
    USHORT bcdUSB{};
    UCHAR bDeviceClass{};
    UCHAR bDeviceSubClass{};
    UCHAR bDeviceProtocol{};
    UCHAR bMaxPacketSize0{};
    USHORT idVendor{};
    USHORT idProduct{};
    USHORT bcdDevice{};
    UCHAR iManufacturer{};
    UCHAR iProduct{};
    UCHAR iSerialNumber{};
    UCHAR bNumConfigurations{};

    // Leaves the record zero unless the reader holds a device descriptor.
    void parse(KeByteReader& reader);
};
static_assert(sizeof(USBDeviceDescriptor) == 16);
static_assert(offsetof(USBDeviceDescriptor, idVendor) == 6);
static_assert(offsetof(USBDeviceDescriptor, bcdDevice) == 10);
static_assert(offsetof(USBDeviceDescriptor, bNumConfigurations) == 15);

enum class UsbSyncType : ULONG { None = 0, Asynchronous = 1, Adaptive = 2, Synchronous = 3 };

class USBEndpoint : public KeObject {
public:
    explicit USBEndpoint(USBInterface* parent) : mpParent(parent) {}

    // Refuses an isochronous data endpoint whose interval is neither 1 nor 4.
    virtual bool parse(KeByteReader& reader);
    void reset();

    bool isIn() const { return (bEndpointAddress & 0x80) != 0; }
    bool isIsocDataIn() const;
    bool isIsocDataOut() const;
    bool isIsocOutInRange(USHORT minimum, USHORT maximum) const;
    bool isInterruptIn() const;
    bool isInterruptOut() const;
    bool isBulkIn() const;
    bool isBulkOut() const;

    void fillEndpointInfo(USBEndpointInfo& info) const;
    // Aborts the pipe and resets it, clearing a stall; success without a pipe handle.
    NTSTATUS resetPipe(PDEVICE_OBJECT lowerDevice);

    UCHAR bEndpointAddress{};
    UCHAR mEndpointNumber{};
    UCHAR bmAttributes{};
    USHORT wMaxPacketSize{}; // as in the descriptor, transaction bits included
    USHORT mTransactionsPerMicroframe{};
    USHORT mMaxPacketSize{};
    UCHAR bInterval{};
    UCHAR bRefresh{};
    UCHAR bSynchAddress{};
    UsbSyncType mSyncType{};
    // From the class-specific endpoint descriptor that follows a 9-byte one.
    ULONG mClassControls{}; // bit 0 sampling frequency, bit 1 pitch
    UCHAR mMaxPacketsOnly{};
    UCHAR bLockDelayUnits{};
    USHORT wLockDelay{};
    USBInterface* mpParent{};
    void* mPipeHandle{};   // stored by the configuration selection; null until then
    ULONG mTransferSize{}; // of the pipe; 0 while its stream is deselected

private:
    UCHAR transferType() const { return bmAttributes & 0x03; }
    void parseClassSpecific(KeByteReader& reader);
};

class USBHidDescriptor : public KeObject {
public:
    // Reads the first class descriptor entry and skips the rest of the descriptor.
    virtual bool parse(KeByteReader& reader);
    void reset();

    USHORT bcdHID{};
    UCHAR bCountryCode{};
    UCHAR bNumDescriptors{};
    UCHAR bClassDescriptorType{};
    USHORT wDescriptorLength{};
};

class USBInterface : public KeObject {
public:
    USBInterface(USBConfiguration* configuration, USBInterface* parentInterface)
        : mpConfiguration(configuration), mpParentInterface(parentInterface)
    {}
    ~USBInterface() override;

    bool parse(KeByteReader& reader, UsbId device);
    void reset();

    USBInterface* getAlternateAt(LONG index) const;
    USBInterface* getAlternate(UCHAR alternateSetting);
    USBEndpoint* getEndpointAt(LONG index) const;
    USBEndpoint* findEndpointByAddress(UCHAR address) const;
    USBAudioStreamingDesc* getStreamingDescAt(LONG index) const;
    LONG alternateCount() const { return mAlternates.count(); }
    LONG endpointCount() const { return mEndpoints.count(); }
    LONG streamingDescCount() const { return mAudioStreaming.count(); }
    LONG hidDescCount() const { return mHid.count(); }
    // The interface's own descriptor bytes with everything that belongs to it.
    const UCHAR* rawData() const { return mpRaw; }
    ULONG rawLength() const { return mRawLength; }

    USBEndpoint* findIsocDataIn() const;
    USBEndpoint* findIsocDataOut() const;
    USBEndpoint* findIsocOutInRange(USHORT minimum, USHORT maximum) const;
    USBEndpoint* findInterruptIn() const;
    USBEndpoint* findInterruptOut() const;
    USBEndpoint* findBulkIn(UCHAR endpointNumber) const;
    USBEndpoint* findBulkOut(UCHAR endpointNumber) const;

    bool isAlternate() const { return mpParentInterface != nullptr; }
    bool isAudioControl() const;
    bool isAudioStreamingClass() const;
    bool isStreamingOut() const;
    bool isStreamingIn() const;
    bool isMidiStreaming() const;
    bool isHid() const;
    bool isVendorSpecific() const;

    bool supportsFormat(ULONG rate, ULONG channels, ULONG bits, UsbId device) const;
    USBInterface* findAlternateForFormat(ULONG rate, ULONG channels, ULONG bits, UsbId device);

    void setAudioStreamingClass();
    USBAudioStreamingDesc* addStreamingDesc();
    USBAudioStreamingDesc* getOrAddStreamingDesc();

    void fillInterfaceInfo(USBInterfaceInfo& entry, UsbId device) const;
    // Summarises the first Type I format at or after the index; answers its index, or -1.
    LONG fillAlternateInfo(USBAlternateInfo& entry, UsbId device, LONG firstIndex) const;

    USBConfiguration* mpConfiguration{};
    USBInterface* mpParentInterface{}; // the alternate-0 object, for an alternate setting
    UCHAR bInterfaceNumber{};
    UCHAR bAlternateSetting{};
    UCHAR bNumEndpoints{};
    UCHAR bInterfaceClass{};
    UCHAR bInterfaceSubClass{};
    UCHAR bInterfaceProtocol{};
    UCHAR iInterface{};
    UsbId mUsbId;
    void* mInterfaceHandle{};  // stored by the configuration selection
    bool mExcludedFromRoles{}; // selected with the configuration, but no stream's interface

private:
    template <typename Test>
    USBEndpoint* findEndpoint(Test test) const;
    bool anyEndpoint(bool (USBEndpoint::*test)() const) const;
    bool parseHeader(KeByteReader& reader);
    bool parseStep(KeByteReader& reader);
    void parseAlternate(KeByteReader& reader);
    void parseClassSpecific(KeByteReader& reader);
    template <typename Object, typename... Args>
    void parseInto(KeObjectList& list, KeByteReader& reader, Args... args);
    void mergeDuplicateAlternate(USBInterface* added);
    void keepCopy(const KeByteReader& reader, ULONG start);
    void freeCopy();

    KeObjectList mAudioControl;
    KeObjectList mAudioStreaming;
    KeObjectList mAlternates;
    KeObjectList mEndpoints;
    KeObjectList mHid;
    KeByteReader mReader; // over the private copy
    UCHAR* mpRaw = nullptr;
    ULONG mRawLength = 0;
};

class USBConfiguration : public KeObject {
public:
    ~USBConfiguration() override;

    // Fails only when the reader does not start with a configuration descriptor.
    bool parse(KeByteReader& reader, UsbId device);
    void reset();

    USBInterface* getInterface(LONG index) const;
    LONG interfaceCount() const { return mInterfaces.count(); }
    USBInterface* findInterface(UCHAR interfaceNumber) const;
    USBInterface* findAudioControlInterface() const;
    USBInterface* findStreamingInInterface() const;
    USBInterface* findStreamingOutInterface() const;
    USBInterface* findHidInterface() const;
    USBInterface* findVendorInterface() const;
    USBInterface* findMidiInterface() const;

    void fillConfigInfo(USBConfigInfo& block, UsbId device) const;

    // Rewrites the first configuration of the list for the devices whose descriptors are not
    // taken as they stand.
    static void applyDeviceFixups(const KeObjectList& configurations, const DeviceSpecific& device);

    void* mConfigurationHandle{}; // stored by the configuration selection
    UCHAR bNumInterfaces{};
    UCHAR bConfigurationValue{};
    UCHAR iConfiguration{};
    UCHAR bmAttributes{};
    UCHAR bMaxPower{};
    USHORT wTotalLength{};
    const UCHAR* rawData() const { return mpRaw; }
    ULONG rawLength() const { return mRawLength; }

private:
    USBInterface* findFirst(bool (USBInterface::*test)() const) const;
    void skipAssociation(KeByteReader& reader);
    void keepCopy(const KeByteReader& reader);

    KeObjectList mInterfaces;
    UCHAR* mpRaw = nullptr;
    ULONG mRawLength = 0;
};
