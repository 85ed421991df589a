// Small helpers of the device models that compose their descriptors byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kxsim::devices {

inline void append(std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> more)
{
    bytes.insert(bytes.end(), more);
}

inline uint8_t low(uint32_t v)
{
    return static_cast<uint8_t>(v);
}

inline uint8_t high(uint32_t v)
{
    return static_cast<uint8_t>(v >> 8);
}

// A full-speed USB 1.1 device descriptor with one configuration and three strings.
inline std::vector<uint8_t> deviceDescriptorOf(uint16_t vendor, uint16_t product)
{
    return {
        18,   1,    0x10, 0x01, 0, 0, 0, 64, low(vendor), high(vendor), low(product), high(product),
        0x00, 0x01, 1,    2,    0, 1};
}

// A vendor-class device descriptor, release 1.00, one configuration, strings 1 and 2: USB 2.0 at
// high speed, 1.0 at full speed.
inline std::vector<uint8_t> vendorDeviceDescriptorOf(uint16_t vendor, uint16_t product,
                                                     bool highSpeed)
{
    const uint8_t usbMajor = highSpeed ? 0x02 : 0x01;
    return {18,
            1,
            0x00,
            usbMajor,
            0xff,
            0,
            0,
            64,
            low(vendor),
            high(vendor),
            low(product),
            high(product),
            0x00,
            0x01,
            1,
            2,
            0,
            1};
}

// A vendor-class interface descriptor with no strings.
inline void appendVendorInterface(std::vector<uint8_t>& bytes, uint8_t number, uint8_t alternate,
                                  uint8_t endpoints)
{
    append(bytes, {9, 4, number, alternate, endpoints, 0xff, 0, 0, 0});
}

// An endpoint descriptor with an interval of 1.
inline void appendEndpoint(std::vector<uint8_t>& bytes, uint8_t address, uint8_t attributes,
                           uint16_t size)
{
    append(bytes, {7, 5, address, attributes, low(size), high(size), 1});
}

// Stores the configuration descriptor's total length once everything is appended.
inline void setTotalLength(std::vector<uint8_t>& configuration)
{
    configuration[2] = low(static_cast<uint32_t>(configuration.size()));
    configuration[3] = high(static_cast<uint32_t>(configuration.size()));
}

} // namespace kxsim::devices
