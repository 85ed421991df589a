// Builds configuration descriptor sets for tests, descriptor by descriptor.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Appends USB descriptors to one byte vector and hands out the finished configuration set. The
// calls can be chained in wire order: an interface, then its formats, then its endpoints, since
// nothing is sorted or checked. Counts such as the number of interfaces or endpoints are whatever
// the caller states, so a test can make them disagree with what follows. Only the total length is
// worked out, when bytes() is called.
class ConfigBuilder {
public:
    explicit ConfigBuilder(uint8_t interfaces = 3)
    {
        bytes_ = {9, 2, 0, 0, interfaces, 1, 0, 0x80, 50};
    }

    ConfigBuilder& interface(uint8_t number, uint8_t alternate, uint8_t cls, uint8_t subclass,
                             uint8_t endpoints = 0)
    {
        return raw({9, 4, number, alternate, endpoints, cls, subclass, 0, 0});
    }
    ConfigBuilder& audioControl(uint8_t number) { return interface(number, 0, 1, 1); }
    ConfigBuilder& streaming(uint8_t number, uint8_t alternate, uint8_t endpoints = 1)
    {
        return interface(number, alternate, 1, 2, endpoints);
    }
    ConfigBuilder& association() { return raw({8, 11, 0, 2, 1, 1, 0, 0}); }

    // The length byte is 8 plus 3 per rate, so two rates give 14. Bits round up to whole bytes per
    // sample, 20 giving 3, and a rate is stored in 24 bits, low byte first.
    ConfigBuilder& typeI(uint8_t channels, uint8_t bits, std::initializer_list<uint32_t> rates)
    {
        std::vector<uint8_t> d = {
            uint8_t(8 + 3 * rates.size()), 0x24, 2, 1, channels, uint8_t((bits + 7) / 8), bits,
            uint8_t(rates.size())};
        for (uint32_t rate : rates) {
            d.insert(d.end(), {uint8_t(rate), uint8_t(rate >> 8), uint8_t(rate >> 16)});
        }
        return raw(d);
    }
    // A rate count of 0 marks a range, so exactly two rates follow, the lowest and the highest.
    ConfigBuilder& continuous(uint8_t channels, uint8_t bits, uint32_t low, uint32_t high)
    {
        return raw({14, 0x24, 2, 1, channels, uint8_t((bits + 7) / 8), bits, 0, uint8_t(low),
                    uint8_t(low >> 8), uint8_t(low >> 16), uint8_t(high), uint8_t(high >> 8),
                    uint8_t(high >> 16)});
    }

    // Isochronous asynchronous data endpoint with its class-specific descriptor.
    ConfigBuilder& isoc(uint8_t address, uint16_t size, uint8_t interval = 1)
    {
        raw({9, 5, address, 0x05, uint8_t(size), uint8_t(size >> 8), interval, 0, 0});
        return raw({7, 0x25, 1, 0, 0, 0, 0});
    }
    ConfigBuilder& endpoint(uint8_t address, uint8_t attributes, uint16_t size,
                            uint8_t interval = 1)
    {
        return raw({7, 5, address, attributes, uint8_t(size), uint8_t(size >> 8), interval});
    }

    // No length or type is checked here, which lets tests append malformed descriptors.
    ConfigBuilder& raw(const std::vector<uint8_t>& descriptor)
    {
        bytes_.insert(bytes_.end(), descriptor.begin(), descriptor.end());
        return *this;
    }

    std::vector<uint8_t> bytes() const
    {
        // Works on a copy, so the builder can grow further and be asked again. The header plus one
        // bare interface gives 18, stored as 18, 0.
        std::vector<uint8_t> result = bytes_;
        result[2] = uint8_t(result.size());
        result[3] = uint8_t(result.size() >> 8);
        return result;
    }

private:
    std::vector<uint8_t> bytes_;
};

inline std::vector<uint8_t> deviceDescriptor(uint16_t vendor, uint16_t product,
                                             uint8_t configurations = 1)
{
    return {18,
            1,
            0x00,
            0x02,
            0,
            0,
            0,
            64,
            uint8_t(vendor),
            uint8_t(vendor >> 8),
            uint8_t(product),
            uint8_t(product >> 8),
            0,
            1,
            1,
            2,
            0,
            configurations};
}
