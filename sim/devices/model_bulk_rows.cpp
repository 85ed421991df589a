// The bulk-streaming models: high-speed devices of the maker's bulk protocol. The OUT interface
// has the bulk OUT pipe and the 4-byte isochronous keep-alive pipe, the IN interface the bulk IN
// pipe, each in alternate 1 with an empty alternate 0. The driver's fix-ups give these
// interfaces their formats, as the real devices need.
#include <cstdint>
#include <vector>

#include "sim/devices/descriptor_bytes.h"
#include "sim/devices/model_rows.h"

namespace kxsim::devices {

namespace {

constexpr uint8_t kBulk = 0x02;
constexpr uint8_t kIsochronousAsynchronous = 0x05;
constexpr uint8_t kOutEndpoint = 0x02;
constexpr uint8_t kKeepAliveEndpoint = 0x03;
constexpr uint8_t kInEndpoint = 0x86;
constexpr uint16_t kBulkPacket = 512;
constexpr uint16_t kKeepAlivePacket = 4;

std::vector<uint8_t> bulkConfiguration()
{
    std::vector<uint8_t> bytes{9, 2, 0, 0, 2, 1, 0, 0x80, 250};
    appendVendorInterface(bytes, 0, 0, 0);
    appendVendorInterface(bytes, 0, 1, 2);
    appendEndpoint(bytes, kOutEndpoint, kBulk, kBulkPacket);
    appendEndpoint(bytes, kKeepAliveEndpoint, kIsochronousAsynchronous, kKeepAlivePacket);
    appendVendorInterface(bytes, 1, 0, 0);
    appendVendorInterface(bytes, 1, 1, 1);
    appendEndpoint(bytes, kInEndpoint, kBulk, kBulkPacket);
    setTotalLength(bytes);
    return bytes;
}

DeviceRow bulkRow(std::string_view name, uint16_t product, BulkWire wire, uint8_t outs, uint8_t ins,
                  std::u16string productName)
{
    DeviceRow row{name,
                  Speed::High,
                  Behaviour::VendorProtocol,
                  vendorDeviceDescriptorOf(0x0A4A, product, true),
                  bulkConfiguration(),
                  {u"Simulated devices", std::move(productName)}};
    row.bulkAudio.outEndpoint = kOutEndpoint;
    row.bulkAudio.inEndpoint = kInEndpoint;
    row.bulkAudio.keepAliveEndpoint = kKeepAliveEndpoint;
    row.bulkAudio.wire = wire;
    row.bulkAudio.outChannels = outs;
    row.bulkAudio.inChannels = ins;
    return row;
}

} // namespace

DeviceRow bulkRow()
{
    return bulkRow("bulk", 0xFFDB, BulkWire::BitTransposed, 8, 8, u"Bulk interface");
}

DeviceRow bulkWideRow()
{
    return bulkRow("bulk-wide", 0x0003, BulkWire::BitTransposed, 8, 32, u"Bulk wide interface");
}

DeviceRow q48Row()
{
    return bulkRow("q48", 0xD064, BulkWire::PcmBlocks, 32, 32, u"q48 interface");
}

} // namespace kxsim::devices
