// The user-mode picture of one device of the kernel driver: names, identity, description, the
// stream format it was last set to, and the choices made from them (rates, stream format within
// the USB bandwidth, display names, product families, the input-monitor switch). The transport
// is virtual; the device connection implements it.
#pragma once

#include <windows.h>

#include "asio/driver/asio_registry.h"
#include "asio/driver/kx_object.h"
#include "asio/driver/kx_string.h"
#include "shared/device_info.h"
#include "shared/device_settings.h"
#include "shared/mixer_layout.h"

#include <cstddef>
#include <cstdint>

// What a host of the driver's own extension sees of a device.
struct KxDeviceDescription {
    uint32_t devInst;
    uint16_t idVendor;
    uint16_t idProduct;
    char vendorName[256];
    char productName[256];
    char deviceName[256];
};
static_assert(sizeof(KxDeviceDescription) == 776);
static_assert(offsetof(KxDeviceDescription, vendorName) == 8);
static_assert(offsetof(KxDeviceDescription, productName) == 264);
static_assert(offsetof(KxDeviceDescription, deviceName) == 520);

inline constexpr uint32_t kRateIndexes = 7;
inline constexpr uint32_t kResolutionIndexes = 4;
inline constexpr uint32_t kCapabilityChannels = 32;
inline constexpr uint32_t kCapabilityConfigurations = 4;

uint32_t rateFromIndex(uint32_t index);
uint32_t indexFromRate(uint32_t rate);
// Bytes per millisecond of one direction; an unknown index answers the limit itself.
uint32_t formatBandwidth(uint32_t rateIndex, uint32_t resolutionIndex, uint32_t channelIndex,
                         bool highSpeed);
uint32_t bandwidthLimit(bool highSpeed);

// Which formats each configuration offers, by direction (0 output, 1 input), rate index,
// resolution index and channel count - 1. Rebuilt at every query.
struct KxCapabilities {
    uint32_t configurationCount;
    bool available[kCapabilityConfigurations][2][kRateIndexes][kResolutionIndexes]
                  [kCapabilityChannels];
};

class KxDeviceProxy : public KxObject {
public:
    explicit KxDeviceProxy(uint32_t devInst);
    ~KxDeviceProxy() override = default;

    virtual uint32_t extraLatency(uint32_t rate, uint32_t direction);
    virtual bool getMixerLayout(UacMixerLayout& layout) = 0;
    virtual bool setMixerLayout(UacMixerLayout& layout) = 0;
    virtual bool initialize();
    virtual bool open(bool withStreamHandle) = 0;
    virtual bool isOpen(bool withStreamHandle) = 0;
    virtual HANDLE handle() = 0;
    virtual uint32_t countClientFiles() = 0;
    virtual uint32_t getFileCount() = 0;
    virtual int32_t readStatusByte(uint8_t* status) = 0;
    virtual int32_t hubLevels() = 0;
    // The device's settings record; false when it cannot be read.
    virtual bool getDeviceSettings(DeviceSettings& settings) = 0;

    const USBDeviceInfo& usbDeviceInfo() const { return mInfo; }
    uint32_t devInst() const { return mDevInst; }
    bool isHighSpeed() const { return mHighSpeed; }
    uint16_t vid() const { return mInfo.idVendor; }
    uint16_t pid() const { return mInfo.idProduct; }
    bool isDevice(uint16_t vid, uint16_t pid) const;
    const StreamFormat& currentFormat() const { return mFormat; }

    // The stored names, with the display names of a few products written over them.
    const KxString& vendorName();
    const KxString& productName();
    const KxString& deviceName() const { return mDeviceName; }
    void describe(KxDeviceDescription& description) const;
    bool isBulkStreamingDevice() const;
    bool isModelFamily(uint32_t family) const;

    bool canInputMonitor();
    void setInputMonitor(int32_t input, bool on);

    void setCurrentFormat(const DeviceSettings& settings) { mFormat = settings.format; }
    void setCurrentRate(uint32_t rate) { mFormat.Frequency = rate; }
    void saveLastFormat(const AsioRegistry& settingsKey) const;
    bool supportsSampleRate(uint32_t rate);
    bool chooseStreamFormat(uint32_t rate, bool& changed, StreamFormat& format,
                            const AsioRegistry& settingsKey);
    void buildCapabilities(KxCapabilities& capabilities) const;

protected:
    KxString mVendorName;
    KxString mProductName;
    KxString mDeviceName;
    USBDeviceInfo mInfo{};
    uint32_t mDevInst = 0;
    StreamFormat mFormat{};
    int32_t mHubDelayMs = 0;
    bool mBehindUsb2Hub = false;
    bool mHighSpeed = false;
    uint32_t mDriverVersion = 0;

private:
    bool rememberedFormat(uint32_t rate, const AsioRegistry& settingsKey, StreamFormat& format);
    // The best-scoring format at `rate`, or `remembered` when the device offers it.
    bool chooseByScore(uint32_t rate, const StreamFormat& current, const StreamFormat* remembered,
                       StreamFormat& format) const;
};
