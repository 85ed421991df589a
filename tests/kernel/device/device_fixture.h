// A device object with its descriptors taken, as the start path leaves it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/device/kx_device.h"
#include "kxsim/world.h"
#include "tests/kernel/device/descriptor_builder.h"

// Brings a KxDevice to the state the tests need and turns its description record into values that
// can be compared. The order matters: device descriptor first, then the speed, then the
// configurations, and the record last. makeDevice does the first two steps, parseConfig the third
// and describe the fourth. DevicePtr owns the device, so a test declares its world before it and
// lets the device go first.
struct DeviceDeleter {
    void operator()(KxDevice* device) const { delete device; }
};
using DevicePtr = std::unique_ptr<KxDevice, DeviceDeleter>;

// At every start the device object takes its device descriptor, then the configurations.
inline DevicePtr makeDevice(uint16_t vendor, uint16_t product, bool highSpeed = false,
                            uint8_t configurations = 1, bool driverSetupActive = false)
{
    DevicePtr device(new KxDevice(nullptr, nullptr, driverSetupActive));
    std::vector<uint8_t> descriptor = deviceDescriptor(vendor, product, configurations);
    KeByteReader reader(descriptor.data(), ULONG(descriptor.size()));
    device->setDeviceDescriptor(reader);
    // The speed has to be known before a configuration is parsed, because the fix-ups choose their
    // formats by it.
    if (highSpeed) {
        device->setHighSpeed();
    }
    return device;
}

// The result is passed on unchecked, since the fuzz test also feeds sets that may fail.
inline bool parseConfig(KxDevice& device, const std::vector<uint8_t>& bytes, ULONG index = 0)
{
    KeByteReader reader(bytes.data(), ULONG(bytes.size()));
    return device.parseConfigDescriptor(reader, index);
}

// A device object made while driver setup is active, from a device's descriptor bytes and its
// first configuration.
inline DevicePtr deviceFrom(const std::vector<uint8_t>& device, const std::vector<uint8_t>& config)
{
    // The high-speed flag is not set on this path, and a failed parse is recorded while the device
    // is still returned.
    DevicePtr result(new KxDevice(nullptr, nullptr, true));
    KeByteReader reader(device.data(), ULONG(device.size()));
    result->setDeviceDescriptor(reader);
    EXPECT_TRUE(parseConfig(*result, config));
    return result;
}

// One summarised format of the description record, flattened for comparison.
struct FormatEntry {
    int interface;
    int alternate;
    int channels;
    int bits;
    std::vector<uint32_t> rates;
    // Rates are compared in order, so a list with the same rates in another order is not equal.
    bool operator==(const FormatEntry&) const = default;
};

// Found by GoogleTest through the argument type, so it must stay in the namespace of FormatEntry.
inline void PrintTo(const FormatEntry& e, std::ostream* os)
{
    *os << "if=" << e.interface << " alt=" << e.alternate << " ch=" << e.channels
        << " bits=" << e.bits << " rates=";
    for (uint32_t r : e.rates) {
        *os << r << ",";
    }
}

// An alternate with two formats gives two entries with the same interface and setting.
inline std::vector<FormatEntry> formatsOf(const USBDeviceInfo& info, int configuration = 0)
{
    std::vector<FormatEntry> result;
    const USBConfigInfo& config = info.configurations[configuration];
    for (int i = 0; i < config.interfaceCount; ++i) {
        const USBInterfaceInfo& interface = config.interfaces[i];
        for (int a = 0; a < interface.alternateCount; ++a) {
            const USBAlternateInfo& alt = interface.alternates[a];
            FormatEntry entry{interface.bInterfaceNumber,
                              alt.bAlternateSetting,
                              alt.format.bNrChannels,
                              alt.format.bBitResolution,
                              {}};
            // Slots holding 0 are copied too, so a rate that a fix-up blanked shows up as 0.
            for (int r = 0; r < alt.format.rateCount; ++r) {
                entry.rates.push_back(alt.format.rates[r]);
            }
            result.push_back(entry);
        }
    }
    return result;
}

// Covers configuration 0 only. For another index, call formatsOf after this has built the record.
inline std::vector<FormatEntry> describe(KxDevice& device)
{
    EXPECT_TRUE(device.initDeviceInfo());
    return formatsOf(*device.getDeviceInfo());
}
