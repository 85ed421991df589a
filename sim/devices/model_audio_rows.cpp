// The audio models: a class-compliant device and one of the maker's vendor-protocol devices,
// both with descriptors composed as real audio class devices have them (one control interface,
// one OUT and one IN streaming interface with an empty alternate 0). The class-compliant one has
// the feature units that its product's mixer is made of; the vendor-protocol one has none.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/devices/descriptor_bytes.h"

#include "sim/devices/model_rows.h"

namespace kxsim::devices {

namespace {

constexpr uint8_t kChannels = 2;
constexpr uint8_t kIsoAdaptiveOut = 0x09;
constexpr uint8_t kIsoAsynchronousIn = 0x05;
constexpr uint8_t kSamplingFrequencyControl = 0x01;

// The entities of the audio control interface, in descriptor order, and the paths between them.
enum class Entity : uint8_t { InputTerminal, OutputTerminal, FeatureUnit };

struct EntityRow {
    Entity kind;
    uint8_t id;
    uint16_t terminalType; // terminals only
    uint8_t source;        // output terminals and units
};

constexpr uint16_t kUsbStreaming = 0x0101;
constexpr uint16_t kMicrophone = 0x0201;
constexpr uint16_t kSpeaker = 0x0301;
constexpr uint16_t kHeadphones = 0x0302;

// Streaming input terminal 1 -> speaker 2; microphone 3 -> streaming output terminal 4.
constexpr EntityRow kPlainPaths[] = {
    {Entity::InputTerminal, 1, kUsbStreaming, 0},
    {Entity::OutputTerminal, 2, kSpeaker, 1},
    {Entity::InputTerminal, 3, kMicrophone, 0},
    {Entity::OutputTerminal, 4, kUsbStreaming, 3},
};

// The product's mixer: what the host plays goes through unit 7 to the speaker and through unit 4
// to the headphones; the microphone goes through unit 10 to the streaming output terminal 6.
constexpr EntityRow kMixerPaths[] = {
    {Entity::InputTerminal, 1, kUsbStreaming, 0},
    {Entity::FeatureUnit, 7, 0, 1},
    {Entity::OutputTerminal, 2, kSpeaker, 7},
    {Entity::FeatureUnit, 4, 0, 1},
    {Entity::OutputTerminal, 5, kHeadphones, 4},
    {Entity::InputTerminal, 3, kMicrophone, 0},
    {Entity::FeatureUnit, 10, 0, 3},
    {Entity::OutputTerminal, 6, kUsbStreaming, 10},
};

struct AudioShape {
    uint16_t vendor;
    uint16_t product;
    uint8_t subframeBytes;
    uint8_t bits;
    std::span<const EntityRow> paths;
};

std::vector<uint8_t> deviceDescriptor(const AudioShape& shape)
{
    return deviceDescriptorOf(shape.vendor, shape.product);
}

FeatureUnitSide featureUnitsOf(std::span<const EntityRow> paths)
{
    FeatureUnitSide side;
    for (const EntityRow& entity : paths) {
        if (entity.kind == Entity::FeatureUnit)
            side.units.push_back({entity.id, entity.source, kChannels});
    }
    return side;
}

// The terminal that the recording streaming interface takes its samples from.
uint8_t streamingOutputTerminal(std::span<const EntityRow> paths)
{
    for (const EntityRow& entity : paths) {
        if (entity.kind == Entity::OutputTerminal && entity.terminalType == kUsbStreaming)
            return entity.id;
    }
    return 0;
}

void appendEntity(std::vector<uint8_t>& bytes, const EntityRow& entity)
{
    uint16_t type = entity.terminalType;
    switch (entity.kind) {
    case Entity::InputTerminal:
        append(bytes, {12, 0x24, 2, entity.id, low(type), high(type), 0, kChannels, 0x03, 0, 0, 0});
        break;
    case Entity::OutputTerminal:
        append(bytes, {9, 0x24, 3, entity.id, low(type), high(type), 0, entity.source, 0});
        break;
    case Entity::FeatureUnit:
        appendFeatureUnitDescriptor(bytes, {entity.id, entity.source, kChannels});
        break;
    }
}

// The header lists both streaming interfaces and counts every class-specific byte after it.
void audioControl(std::vector<uint8_t>& bytes, std::span<const EntityRow> paths)
{
    append(bytes, {9, 4, 0, 0, 0, 1, 1, 0, 0});
    size_t header = bytes.size();
    append(bytes, {10, 0x24, 1, 0x00, 0x01, 0, 0, 2, 1, 2});
    for (const EntityRow& entity : paths)
        appendEntity(bytes, entity);
    auto total = static_cast<uint32_t>(bytes.size() - header);
    bytes[header + 5] = low(total);
    bytes[header + 6] = high(total);
}

void streaming(std::vector<uint8_t>& bytes, const AudioShape& shape, uint8_t number,
               uint8_t terminal, uint8_t address, uint8_t attributes)
{
    uint16_t packet = kChannels * shape.subframeBytes * 49;
    append(bytes, {9, 4, number, 0, 0, 1, 2, 0, 0});
    append(bytes, {9, 4, number, 1, 1, 1, 2, 0, 0});
    append(bytes, {7, 0x24, 1, terminal, 1, 0x01, 0x00});
    append(bytes, {14, 0x24, 2, 1, kChannels, shape.subframeBytes, shape.bits, 2, 0x44, 0xac, 0x00,
                   0x80, 0xbb, 0x00});
    append(bytes, {9, 5, address, attributes, low(packet), high(packet), 1, 0, 0});
    append(bytes, {7, 0x25, 1, kSamplingFrequencyControl, 0, 0, 0});
}

std::vector<uint8_t> configuration(const AudioShape& shape)
{
    std::vector<uint8_t> bytes{9, 2, 0, 0, 3, 1, 0, 0x80, 50};
    audioControl(bytes, shape.paths);
    streaming(bytes, shape, 1, 1, 0x01, kIsoAdaptiveOut);
    streaming(bytes, shape, 2, streamingOutputTerminal(shape.paths), 0x82, kIsoAsynchronousIn);
    setTotalLength(bytes);
    return bytes;
}

DeviceRow audioRow(std::string_view name, Behaviour behaviour, const AudioShape& shape,
                   std::u16string product)
{
    DeviceRow row{name,
                  Speed::Full,
                  behaviour,
                  deviceDescriptor(shape),
                  configuration(shape),
                  {u"Simulated devices", std::move(product)}};
    // Both directions stream, and the outputs loop back to the inputs.
    row.audio.outEndpoint = 0x01;
    row.audio.inEndpoint = 0x82;
    row.audio.out = row.audio.in = {kChannels, shape.subframeBytes};
    row.featureUnits = featureUnitsOf(shape.paths);
    return row;
}

} // namespace

DeviceRow classAudioRow()
{
    return audioRow("class", Behaviour::ClassAudio, {0x0A4A, 0xAA03, 2, 16, kMixerPaths},
                    u"Class-compliant audio");
}

// The class device with a MIDI streaming interface (number 3, one jack each way) after its audio
// interfaces; what it receives on its MIDI OUT endpoint comes back on its MIDI IN endpoint.
DeviceRow classMidiRow()
{
    constexpr uint8_t kMidiInterface = 3;
    constexpr uint8_t kBulk = 2;
    constexpr uint8_t kMidiPacket = 64;
    DeviceRow row = classAudioRow();
    row.name = "class-midi";
    std::vector<uint8_t>& bytes = row.configuration;
    append(bytes, {9, 4, kMidiInterface, 0, 2, 1, 3, 0, 0});
    append(bytes, {7, 0x24, 1, 0x00, 0x01, 7, 0});
    for (uint8_t address : {kClassMidiOutEndpoint, kClassMidiInEndpoint}) {
        append(bytes, {9, 5, address, kBulk, kMidiPacket, 0, 0, 0, 0});
        append(bytes, {5, 0x25, 1, 1, 1});
    }
    bytes[4] = static_cast<uint8_t>(bytes[4] + 1);
    setTotalLength(bytes);
    row.midiLoop = {kMidiInterface, kClassMidiOutEndpoint, kClassMidiInEndpoint};
    return row;
}

DeviceRow vendorProtocolRow()
{
    return audioRow("vendor", Behaviour::VendorProtocol, {0x0A4A, 0xC0D1, 3, 24, kPlainPaths},
                    u"Vendor-protocol audio");
}

} // namespace kxsim::devices
