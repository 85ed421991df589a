/*
 * Builds device rows whose MIDI and control traffic runs over a pair of plain pipes. One builder
 * takes the vendor-protocol audio row, puts new ids on it and splices the pipes into its
 * descriptors; the other writes a minimal configuration of one vendor interface from nothing. Both
 * edit raw descriptor bytes, so endpoint and interface counts must be kept in step by hand and the
 * total length set last.
 */
#include "sim/devices/model_wz_rows.h"

#include "sim/devices/descriptor_bytes.h"
#include "sim/devices/model_rows.h"

namespace kxsim::devices {

namespace {
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;
constexpr uint8_t kInterfaceDescriptor = 4;
constexpr uint8_t kOutStreamingInterface = 1;

// The pipes go at the end of alternate 1 of the OUT streaming interface, after its own endpoint.
void addPipesToOutAlternate(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pipes)
{
    // The walk starts behind the 9-byte configuration descriptor and steps by each descriptor's
    // own length. A length below 2 ends it, as a zero would hold it in place for good.
    bool inAlternate = false;
    size_t at = 9;
    for (; at + 4 < bytes.size() && bytes[at] >= 2; at += bytes[at]) {
        if (bytes[at + 1] != kInterfaceDescriptor)
            continue;
        // The next interface descriptor ends the alternate, and `at` is then the insertion point.
        // If none follows, the walk runs on and the pipes go at the end.
        if (inAlternate)
            break;
        if (bytes[at + 2] == kOutStreamingInterface && bytes[at + 3] == 1) {
            inAlternate = true;
            bytes[at + 4] = static_cast<uint8_t>(bytes[at + 4] + 2);
        }
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), pipes.begin(), pipes.end());
}
} // namespace

DeviceRow wzAudioRow(std::string_view name, uint16_t vendor, uint16_t product)
{
    DeviceRow row = vendorProtocolRow();
    row.name = name;
    // Bytes 8 to 11 of a device descriptor are the vendor and product ids, low byte first.
    row.device[8] = low(vendor);
    row.device[9] = high(vendor);
    row.device[10] = low(product);
    row.device[11] = high(product);
    std::vector<uint8_t>& bytes = row.configuration;
    std::vector<uint8_t> pipes;
    appendEndpoint(pipes, kWzOutEndpoint, kInterrupt, 64);
    appendEndpoint(pipes, kWzInEndpoint, kInterrupt, 64);
    addPipesToOutAlternate(bytes, pipes);
    appendVendorInterface(bytes, kWzMidiInterface, 0, 0);
    // Byte 4 counts interfaces. It grows by one for the MIDI interface; the pipes joined an
    // interface already counted.
    bytes[4] = static_cast<uint8_t>(bytes[4] + 1);
    setTotalLength(bytes);
    return row;
}

DeviceRow wzRow(std::string_view name, uint16_t vendor, uint16_t product, Speed speed,
                bool bulkPipes, uint8_t outEndpoint)
{
    std::vector<uint8_t> device = vendorDeviceDescriptorOf(vendor, product, speed == Speed::High);
    const uint8_t type = bulkPipes ? kBulk : kInterrupt;
    // Full-speed bulk packets end at 64 bytes, while high-speed bulk endpoints must use 512.
    // Interrupt pipes stay at 64 at both speeds.
    const uint16_t size = bulkPipes && speed == Speed::High ? 512 : 64;
    std::vector<uint8_t> configuration{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    appendVendorInterface(configuration, 0, 0, 2);
    appendEndpoint(configuration, outEndpoint, type, size);
    appendEndpoint(configuration, kWzInEndpoint, type, size);
    setTotalLength(configuration);
    return {name,   speed,         Behaviour::DescriptorsOnly,
            device, configuration, {u"Simulated devices", u"Small family"}};
}

} // namespace kxsim::devices
