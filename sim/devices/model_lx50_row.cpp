// The LX50 (0644:8041) at high speed: a MIDI interface 0 with a bulk pipe pair, then a vendor
// interface for each streaming direction whose alternate 2 carries up to six channels of 24 bits
// on an asynchronous isochronous endpoint; alternate 1 is a narrower setting that the driver
// drops. The descriptors tell no format: the driver's fix-ups give them. The channel layout on the
// wire follows the selector byte that the host writes, and the host learns the switches from a
// register and from control events in the MIDI stream.
#include "sim/devices/descriptor_bytes.h"
#include "sim/devices/model_rows.h"

namespace kxsim::devices {

namespace {

constexpr uint16_t kVendor = 0x0644;
constexpr uint16_t kProduct = 0x8041;
constexpr uint8_t kMidiOut = 0x02;
constexpr uint8_t kMidiIn = 0x81;
constexpr uint8_t kAudioOut = 0x03;
constexpr uint8_t kAudioIn = 0x84;
constexpr uint8_t kBulk = 0x02;
constexpr uint8_t kIsoAsynchronous = 0x05;
constexpr uint16_t kBulkPacket = 512;
// Six channels of 3 bytes, 25 frames a microframe at 192 kHz, and some room.
constexpr uint16_t kAudioPacket = 512;
constexpr uint16_t kNarrowPacket = 64;
constexpr uint8_t kMidiClass = 1, kMidiStreaming = 3, kVendorClass = 0xFF;
// The streaming interfaces name the audio streaming subclass under the vendor class.
constexpr uint8_t kAudioStreaming = 2;

void interface(std::vector<uint8_t>& bytes, uint8_t number, uint8_t alternate, uint8_t endpoints,
               uint8_t cls = kVendorClass, uint8_t subclass = kAudioStreaming)
{
    append(bytes, {9, 4, number, alternate, endpoints, cls, subclass, 0, 0});
}

void streamingInterface(std::vector<uint8_t>& bytes, uint8_t number, uint8_t address)
{
    interface(bytes, number, 0, 0);
    interface(bytes, number, 1, 1);
    appendEndpoint(bytes, address, kIsoAsynchronous, kNarrowPacket);
    interface(bytes, number, 2, 1);
    appendEndpoint(bytes, address, kIsoAsynchronous, kAudioPacket);
}

std::vector<uint8_t> configuration()
{
    std::vector<uint8_t> bytes{9, 2, 0, 0, 3, 1, 0, 0x80, 250};
    interface(bytes, 0, 0, 2, kMidiClass, kMidiStreaming);
    appendEndpoint(bytes, kMidiOut, kBulk, kBulkPacket);
    appendEndpoint(bytes, kMidiIn, kBulk, kBulkPacket);
    streamingInterface(bytes, 1, kAudioOut);
    streamingInterface(bytes, 2, kAudioIn);
    setTotalLength(bytes);
    return bytes;
}

} // namespace

DeviceRow lx50Row(std::string_view name, uint8_t switches)
{
    std::vector<uint8_t> device = deviceDescriptorOf(kVendor, kProduct);
    device[3] = 0x02; // USB 2.0
    DeviceRow row{name,
                  Speed::High,
                  Behaviour::VendorProtocol,
                  std::move(device),
                  configuration(),
                  {u"Simulated devices", u"LX50"}};
    row.audio.outEndpoint = kAudioOut;
    row.audio.inEndpoint = kAudioIn;
    row.audio.out = row.audio.in = {6, 3};
    row.audio.highSpeed = true;
    row.panel.midiInEndpoint = kMidiIn;
    row.panel.midiOutEndpoint = kMidiOut;
    row.panel.switches = switches;
    return row;
}

} // namespace kxsim::devices
