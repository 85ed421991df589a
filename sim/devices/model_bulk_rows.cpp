// The bulk-streaming models: high-speed devices of the maker's bulk protocol. The OUT interface
// has the bulk OUT pipe and the 4-byte isochronous keep-alive pipe, the IN interface the bulk IN
// pipe, each in alternate 1 with an empty alternate 0. The driver's fix-ups give these
// interfaces their formats, as the real devices need.
#include <cstdint>
#include <vector>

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

void append(std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> more)
{
    bytes.insert(bytes.end(), more);
}

std::vector<uint8_t> highSpeedDevice(uint16_t vendor, uint16_t product)
{
    return {18,
            1,
            0x00,
            0x02,
            0xff,
            0,
            0,
            64,
            static_cast<uint8_t>(vendor),
            static_cast<uint8_t>(vendor >> 8),
            static_cast<uint8_t>(product),
            static_cast<uint8_t>(product >> 8),
            0x00,
            0x01,
            1,
            2,
            0,
            1};
}

void endpoint(std::vector<uint8_t>& bytes, uint8_t address, uint8_t attributes, uint16_t size)
{
    append(bytes, {7, 5, address, attributes, static_cast<uint8_t>(size),
                   static_cast<uint8_t>(size >> 8), 1});
}

std::vector<uint8_t> bulkConfiguration()
{
    std::vector<uint8_t> bytes{9, 2, 0, 0, 2, 1, 0, 0x80, 250};
    append(bytes, {9, 4, 0, 0, 0, 0xff, 0, 0, 0});
    append(bytes, {9, 4, 0, 1, 2, 0xff, 0, 0, 0});
    endpoint(bytes, kOutEndpoint, kBulk, kBulkPacket);
    endpoint(bytes, kKeepAliveEndpoint, kIsochronousAsynchronous, kKeepAlivePacket);
    append(bytes, {9, 4, 1, 0, 0, 0xff, 0, 0, 0});
    append(bytes, {9, 4, 1, 1, 1, 0xff, 0, 0, 0});
    endpoint(bytes, kInEndpoint, kBulk, kBulkPacket);
    bytes[2] = static_cast<uint8_t>(bytes.size());
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

DeviceRow bulkRow(std::string_view name, uint16_t product, BulkWire wire, uint8_t outs, uint8_t ins,
                  std::u16string productName)
{
    DeviceRow row{name,
                  Speed::High,
                  Behaviour::VendorProtocol,
                  highSpeedDevice(0x0A4A, product),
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
