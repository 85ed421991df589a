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

} // namespace kxsim::devices
