// Device identity: the vendor and product id pair and the product groups that the kernel driver
// and the ASIO driver consult by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct UsbId {
    uint16_t idVendor;
    uint16_t idProduct;

    constexpr UsbId() : idVendor(0), idProduct(0) {}
    constexpr UsbId(uint16_t vendor, uint16_t product) : idVendor(vendor), idProduct(product) {}

    constexpr bool isProduct(uint16_t vendor, uint16_t product) const
    {
        return idVendor == vendor && idProduct == product;
    }
    constexpr bool operator==(const UsbId&) const = default;

    // Listed pairs.
    bool isVendorProtocolDevice() const;
    bool isLenientStreamDevice() const;
    bool hasStreamMidi() const;
    bool hasMidiInterface() const;
    // Listed pairs answer the high-speed flag, all others false.
    bool isBulkStreamingDevice(bool highSpeed) const;
    bool usesFixedStreamingInterfaces(bool highSpeed) const;
};

// Passed by value as one 32-bit word, vendor id in the low half.
static_assert(sizeof(UsbId) == 4);
static_assert(offsetof(UsbId, idVendor) == 0 && offsetof(UsbId, idProduct) == 2);

using UsbIdList = std::span<const UsbId>;

constexpr bool listContains(UsbIdList list, UsbId id)
{
    for (UsbId entry : list) {
        if (entry == id) {
            return true;
        }
    }
    return false;
}

// Named product lists that several places of the drivers test.
namespace ProductGroups {
extern const UsbIdList vendorProtocol;
extern const UsbIdList lenientStream;
extern const UsbIdList streamMidi;
extern const UsbIdList midiInterface;
extern const UsbIdList bulkStreaming;
extern const UsbIdList fixedStreamingInterfaces;
} // namespace ProductGroups

// Bytes per sample of a bit resolution: 16 gives 2, 20 and 24 give 3, 32 gives 4, others 0.
uint32_t bitsToBytes(uint32_t bits);
