// The per-device object of the kernel driver: everything that belongs to the USB function rather
// than to the Windows device object. Grouped by concern; the configuration, streaming and control
// members join their groups as those parts are built.
//
// Created and destroyed at PASSIVE_LEVEL by the kernel device's add-device and removal paths. All
// other access is serialised by the kernel device's device mutex, except the real-time thread and
// the completion routines.
#pragma once

#include "kernel/device/channel_routing.h"
#include "kernel/device/usb_descriptors.h"
#include "platform/kernel.h"
#include "shared/device_info.h"
#include "shared/device_settings.h"
#include "shared/device_specific.h"
#include "shared/kernel/ke_byte_reader.h"
#include "shared/kernel/ke_object.h"
#include "shared/mixer_layout.h"

struct KxDriverSM;
class KxKernelDevice;

inline constexpr ULONG kDisplayNameLength = 256;

class KxDevice : public KxPoolObject {
public:
    KxDevice(KxDriverSM* driverSM, KxKernelDevice* kernelDevice, bool driverSetupActive);
    virtual ~KxDevice();
    KxDevice(const KxDevice&) = delete;
    KxDevice& operator=(const KxDevice&) = delete;

    // --- Device descriptor and identity ---
    // At every start: takes the descriptor, builds the product record on the first call only,
    // and resets and reloads the settings.
    void setDeviceDescriptor(KeByteReader& reader);
    const USBDeviceDescriptor& deviceDescriptor() const { return mDeviceDescriptor; }
    UsbId usbId() const { return UsbId(mDeviceDescriptor.idVendor, mDeviceDescriptor.idProduct); }
    bool isProduct(USHORT idVendor, USHORT idProduct) const
    {
        return usbId().isProduct(idVendor, idProduct);
    }
    bool isVendorProtocolDevice() const { return usbId().isVendorProtocolDevice(); }
    bool isLenientStreamDevice() const { return usbId().isLenientStreamDevice(); }
    bool hasStreamMidi() const { return usbId().hasStreamMidi(); }
    bool hasMidiInterface() const { return usbId().hasMidiInterface(); }
    bool isBulkStreamingDevice() const
    {
        return usbId().isBulkStreamingDevice(mDeviceSpecific.mHighSpeed != 0);
    }
    bool usesFixedStreamingInterfaces() const
    {
        return usbId().usesFixedStreamingInterfaces(mDeviceSpecific.mHighSpeed != 0);
    }
    void setHighSpeed() { mDeviceSpecific.setHighSpeed(); }
    const DeviceSpecific& deviceSpecific() const { return mDeviceSpecific; }
    DeviceSpecific& deviceSpecific() { return mDeviceSpecific; }

    // --- Descriptor model ---
    // Called for each configuration index in order. Index 0 starts a new read: it replaces the
    // trees of the previous read and clears whatever pointed into them. The per-device fix-ups
    // run on the first configuration once.
    bool parseConfigDescriptor(KeByteReader& reader, ULONG index);
    USBConfiguration* getConfiguration(LONG index) const;
    LONG configurationCount() const { return mConfigurations.count(); }
    // Sweeps over the formats of every streaming interface's alternate settings.
    void removeFormatsWithBits(UCHAR bits);
    void removeFormatsWithChannels(UCHAR channels);
    void removeRate(ULONG rate);
    void monoToStereo();

    // --- Description record for user mode ---
    USBDeviceInfo* getDeviceInfo() const { return mpDeviceInfo; }
    bool initDeviceInfo();
    void fillDeviceInfo(USBDeviceInfo& record) const;
    bool addSupportedFormat(ULONG rate, ULONG inChannels, ULONG inBits, ULONG outChannels,
                            ULONG outBits);
    ULONG supportedFormatCount() const { return mSupportedFormatCount; }
    const SupportedFormat& supportedFormat(ULONG index) const { return mSupportedFormats[index]; }

    // --- Settings ---
    StreamFormat* currentFormat() { return &mSettings.format; }
    ClockSettings* clockSettings() { return &mSettings.clock; }
    DeviceSettings& settings() { return mSettings; }
    // The settings to "Parameters", the mixer layout to the device's subkey of it.
    void saveSettings();
    // A measured digital input rate becomes the reported and the stored rate.
    void getDeviceSettings(DeviceSettings* out);
    void getMixerLayout(UacMixerLayout* out) const;
    UacMixerLayout& mixerLayout() { return mMixerLayout; }
    ChannelRouting& routingIn() { return mRoutingIn; }
    ChannelRouting& routingOut() { return mRoutingOut; }

private:
    void releaseConfigurations();
    UCHAR* patchedCopy(const KeByteReader& reader) const;
    void applyProductFixups(bool firstConfiguration);
    void fixupChannelsOf03EB();
    void fixupFormatsOf0CCD();
    void fixupMidiOf041E();
    template <typename Visit>
    void forEachStreamingFormat(Visit visit);
    void addSupportedFormatsOf0A92();

    // Owner and shared block.
    KxDriverSM* mpDriverSM;
    KxKernelDevice* m_cKernelDevice;
    bool mbDriverSetupActive;

    // Identity.
    USBDeviceDescriptor mDeviceDescriptor{};
    DeviceSpecific mDeviceSpecific{};
    bool mbFirstDescriptor = true;

    // Descriptor model and what the configuration code took from it.
    KeObjectList mConfigurations;
    USBConfiguration* mpConfiguration = nullptr;
    USBInterface* mpInterfaceAC = nullptr;
    USBInterface* mpInterfaceIn = nullptr;
    USBInterface* mpInterfaceOut = nullptr;
    USBInterface* mpInterfaceHid = nullptr;
    USBInterface* mpInterfaceMidi = nullptr;
    USBEndpoint* m_pcInPipeBulk = nullptr;
    USBEndpoint* m_pcOutPipeBulk = nullptr;
    USBEndpoint* m_pcInPipeIsoc = nullptr;
    USBEndpoint* m_pcInPipeFeedback = nullptr;
    USBEndpoint* m_pcOutPipeKeepAlive = nullptr;
    USBEndpoint* m_pcOutPipe = nullptr;
    USBEndpoint* m_pcInPipeHid = nullptr;

    // Description record and explicitly supported formats.
    USBDeviceInfo* mpDeviceInfo = nullptr;
    ULONG mSupportedFormatCount = 0;
    SupportedFormat mSupportedFormats[kMaxSupportedFormats]{};
    char mVendorName[kDisplayNameLength]{};
    char mProductName[kDisplayNameLength]{};
    char mThirdName[kDisplayNameLength]{};

    // Settings, routing and mixer state.
    DeviceSettings mSettings{};
    UacMixerLayout mMixerLayout{};
    ChannelRouting mRoutingIn{};
    ChannelRouting mRoutingOut{};
};
