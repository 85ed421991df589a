// The summary of a device's descriptors that the kernel driver hands to user mode, and the format
// search that both sides run on it. Byte-exact between the 64-bit kernel and the 32-bit ASIO
// driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/usb_id.h"

inline constexpr uint32_t kMaxInfoConfigurations = 4;
inline constexpr uint32_t kMaxInfoInterfaces = 16;
inline constexpr uint32_t kMaxInfoAlternates = 16;
inline constexpr uint32_t kMaxInfoEndpoints = 4;
inline constexpr uint32_t kMaxInfoRates = 16;

struct USBFormatInfo {
    uint8_t bBitResolution;
    uint8_t bNrChannels;
    uint8_t continuous;
    uint8_t rateCount;
    uint32_t minRate;
    uint32_t maxRate;
    uint32_t rates[kMaxInfoRates];
};

struct USBEndpointInfo {
    uint16_t wMaxPacketSize; // as in the descriptor, transaction bits included
    uint8_t bEndpointAddress;
    uint8_t reserved;
};

// One Type I format of an alternate setting.
struct USBAlternateInfo {
    uint8_t bAlternateSetting;
    uint8_t reserved1;
    uint8_t endpointCount;
    uint8_t reserved2;
    USBFormatInfo format;
    USBEndpointInfo endpoints[kMaxInfoEndpoints];
};

// Entry i describes the interface numbered i.
struct USBInterfaceInfo {
    uint8_t bInterfaceNumber;
    uint8_t bInterfaceSubClass;
    uint8_t alternateCount;
    uint8_t reserved;
    USBAlternateInfo alternates[kMaxInfoAlternates];
};

struct USBConfigInfo {
    uint8_t iConfiguration;
    uint8_t bConfigurationValue;
    uint8_t interfaceCount;
    uint8_t reserved;
    USBInterfaceInfo interfaces[kMaxInfoInterfaces];
};

struct USBDeviceInfo;

struct USBAlternateSearch {
    bool found;
    uint16_t configurationIndex;
    uint16_t interfaceIndex;
    uint16_t alternateIndex; // counts summarised formats, not alternate settings
    uint32_t rate;
    uint8_t bits;
    uint8_t channels;
};

struct USBDeviceInfo {
    uint16_t idVendor;
    uint16_t idProduct;
    uint8_t configurationCount;
    uint8_t reserved[3];
    USBConfigInfo configurations[kMaxInfoConfigurations];

    static USBAlternateSearch findAlternate(const USBDeviceInfo& info, uint32_t configurationIndex,
                                            uint32_t rate, uint32_t bits, uint32_t channels,
                                            bool discreteOnly, bool output);
};

static_assert(sizeof(USBFormatInfo) == 76);
static_assert(offsetof(USBFormatInfo, minRate) == 4 && offsetof(USBFormatInfo, maxRate) == 8);
static_assert(offsetof(USBFormatInfo, rates) == 12);
static_assert(sizeof(USBEndpointInfo) == 4 && offsetof(USBEndpointInfo, bEndpointAddress) == 2);
static_assert(sizeof(USBAlternateInfo) == 96);
static_assert(offsetof(USBAlternateInfo, endpointCount) == 2);
static_assert(offsetof(USBAlternateInfo, format) == 4);
static_assert(offsetof(USBAlternateInfo, endpoints) == 80);
static_assert(sizeof(USBInterfaceInfo) == 1540 && offsetof(USBInterfaceInfo, alternates) == 4);
static_assert(offsetof(USBInterfaceInfo, alternateCount) == 2);
static_assert(sizeof(USBConfigInfo) == 24644 && offsetof(USBConfigInfo, interfaces) == 4);
static_assert(offsetof(USBConfigInfo, interfaceCount) == 2);
static_assert(sizeof(USBDeviceInfo) == 98584 && offsetof(USBDeviceInfo, configurations) == 8);
static_assert(offsetof(USBDeviceInfo, configurationCount) == 4);

// A format that the property requests report as explicitly supported.
struct SupportedFormat {
    uint32_t rate;
    uint32_t inChannels;
    uint32_t inBits;
    uint32_t outChannels;
    uint32_t outBits;
};

inline constexpr uint32_t kMaxSupportedFormats = 32;

static_assert(sizeof(SupportedFormat) == 20 && offsetof(SupportedFormat, outBits) == 16);
