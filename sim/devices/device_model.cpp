/*
 * Answers for one simulated USB device: control requests from its descriptors and small state
 * tables, data packets from the audio engines, the MIDI loop or a plain FIFO per endpoint. Both
 * packet directions first ask whether the endpoint is silent or halted, then go to the first part
 * that claims it, and end at the plain FIFO. startOfFrame advances the clock that the engines
 * share, which is what moves the audio on.
 */
#include "sim/devices/device_model.h"

#include <algorithm>

namespace kxsim::devices {

namespace {
constexpr uint8_t kStandard = 0;
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kClearFeature = 0x01;
constexpr uint8_t kSetFeature = 0x03;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kGetInterface = 0x0a;
constexpr uint8_t kSetInterface = 0x0b;
constexpr uint8_t kDeviceDescriptor = 1;
constexpr uint8_t kConfigurationDescriptor = 2;
constexpr uint8_t kStringDescriptor = 3;
constexpr uint8_t kEndpointDescriptor = 5;
constexpr uint8_t kEndpointTypeMask = 3;
constexpr uint8_t kIsochronous = 1;
constexpr uint8_t kToEndpoint = 2;
constexpr uint16_t kEndpointHalt = 0;

uint16_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    // Little-endian: bytes 0x34 0x12 read as 0x1234. A field that runs past the end reads as 0.
    return at + 1 < bytes.size() ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

std::vector<uint8_t> stringDescriptor(const std::u16string& text)
{
    // The length counts the two header bytes and two per UTF-16 unit, so three letters give 8; one
    // byte can state at most 126 units (254).
    std::vector<uint8_t> bytes{static_cast<uint8_t>(2 + 2 * text.size()), kStringDescriptor};
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

ControlReply stall()
{
    return {Handshake::Stall, {}};
}
} // namespace

// Keeps a reference to the row, which must outlive the device.
Device::Device(const DeviceRow& row) : mRow(row)
{
    if (row.audio.any())
        mAudio = std::make_unique<AudioEngine>(row.audio, mClock);
    if (row.bulkAudio.any())
        mBulkAudio = std::make_unique<BulkAudioEngine>(row.bulkAudio, mClock);
    if (row.featureUnits.any())
        mFeatureUnits = std::make_unique<FeatureUnits>(row.featureUnits);
    // This must precede any call of fifo() for the endpoint: fifo() would add a default entry,
    // emplace leaves an existing entry alone, and the row's fifoBytes would be lost.
    if (row.midiLoop.any())
        mFifos.emplace(row.midiLoop.inEndpoint, PacketFifo(row.midiLoop.fifoBytes));
    // The panel comes after the audio engine because followPanelLayout hands the layout on to that
    // engine.
    if (row.panel.any()) {
        mPanel = std::make_unique<SwitchPanel>(row.panel, fifo(row.panel.midiInEndpoint));
        followPanelLayout();
    }
}

// The device streams in the layout that the selector names; a change starts its FIFOs afresh.
void Device::followPanelLayout()
{
    WireLayout layout = mPanel->layout();
    if (mAudio)
        mAudio->setChannels(layout.out, layout.in);
}

uint16_t Device::vendorId() const
{
    return word(mRow.device, 8);
}

uint16_t Device::productId() const
{
    return word(mRow.device, 10);
}

uint16_t Device::releaseNumber() const
{
    return word(mRow.device, 12);
}

ControlReply Device::control(const SetupPacket& setup, std::span<const uint8_t> outData)
{
    // Logged before the dispatch, so requests that stall are in the log too. A reply from the hook
    // ends the request here, before the model changes any state of its own.
    mControlLog.push_back({setup, {outData.begin(), outData.end()}});
    if (controlHook) {
        if (auto reply = controlHook(setup, outData))
            return *reply;
    }
    if (setup.type() == kStandard)
        return standardRequest(setup);
    return classOrVendorRequest(setup, outData);
}

ControlReply Device::standardRequest(const SetupPacket& setup)
{
    switch (setup.request) {
    case kGetDescriptor:
        return descriptor(setup);
    case kSetConfiguration:
        // Byte 5 of the configuration descriptor is the value that selects it; 0 is accepted as
        // well and leaves the device unconfigured.
        if (setup.value != 0 &&
            (mRow.configuration.size() < 6 || setup.value != mRow.configuration[5]))
            return stall();
        // As on a real device, a configuration starts with no endpoint halted.
        mConfiguration = static_cast<uint8_t>(setup.value);
        mAlternateSettings.clear();
        mHalted.clear();
        return {};
    case kSetInterface:
        mAlternateSettings[static_cast<uint8_t>(setup.index)] = static_cast<uint8_t>(setup.value);
        return {};
    case kGetConfiguration:
        return {Handshake::Ack, {mConfiguration}};
    case kGetInterface:
        return {Handshake::Ack, {alternateSetting(static_cast<uint8_t>(setup.index))}};
    case kGetStatus:
        return {Handshake::Ack, {0, 0}};
    case kClearFeature:
        // The low five bits name the recipient. The index is the endpoint address with its
        // direction bit, so clearing 0x81 leaves a halt of 0x01 in place.
        if ((setup.requestType & 0x1f) == kToEndpoint && setup.value == kEndpointHalt)
            mHalted[static_cast<uint8_t>(setup.index)] = false;
        return {};
    case kSetFeature:
        return {};
    default:
        return stall();
    }
}

ControlReply Device::descriptor(const SetupPacket& setup) const
{
    uint8_t type = setup.value >> 8;
    uint8_t index = setup.value & 0xff;
    if (type == kDeviceDescriptor && index == 0)
        return {Handshake::Ack, mRow.device};
    if (type == kConfigurationDescriptor && index == 0)
        return {Handshake::Ack, mRow.configuration};
    if (type == kStringDescriptor && index == 0)
        return {Handshake::Ack, {4, kStringDescriptor, 0x09, 0x04}};
    // Value 0x0302 asks for string 2, which is strings[1]. Index 0 has returned above, so index -
    // 1 cannot wrap.
    if (type == kStringDescriptor && index <= mRow.strings.size())
        return {Handshake::Ack, stringDescriptor(mRow.strings[index - 1])};
    return stall();
}

uint8_t Device::alternateSetting(uint8_t interfaceNumber) const
{
    auto found = mAlternateSettings.find(interfaceNumber);
    return found == mAlternateSettings.end() ? 0 : found->second;
}

uint8_t Device::endpointAttributes(uint8_t endpoint) const
{
    const auto& bytes = mRow.configuration;
    // Steps from descriptor to descriptor by the length in the first byte: 0, 9, 18 past a
    // configuration and an interface header of 9 bytes each. A length below 2 ends the walk, which
    // would stand still on a 0. The first match counts when alternate settings repeat an endpoint.
    for (size_t at = 0; at + 4 <= bytes.size() && bytes[at] >= 2; at += bytes[at]) {
        if (bytes[at + 1] == kEndpointDescriptor && bytes[at + 2] == endpoint)
            return bytes[at + 3];
    }
    // 0 is the control transfer type, so an unlisted endpoint does not pass for isochronous.
    return 0;
}

bool Device::isochronousEndpoint(uint8_t endpoint) const
{
    return (endpointAttributes(endpoint) & kEndpointTypeMask) == kIsochronous;
}

PacketFifo& Device::fifo(uint8_t endpoint)
{
    // Adds a default FIFO on first use; std::map keeps references to the others valid.
    return mFifos[endpoint];
}

void Device::record(uint8_t endpoint, uint32_t frame, std::span<const uint8_t> data)
{
    if (mRecordPackets)
        mPacketLog.push_back({endpoint, frame, {data.begin(), data.end()}});
}

bool Device::halted(uint8_t endpoint) const
{
    auto found = mHalted.find(endpoint);
    return found != mHalted.end() && found->second;
}

// A silent endpoint, or one still missing packets (each call takes one of them).
bool Device::unanswered(uint8_t endpoint)
{
    if (mSilent.count(endpoint))
        return true;
    auto missing = mMissing.find(endpoint);
    if (missing == mMissing.end() || missing->second == 0)
        return false;
    --missing->second;
    return true;
}

Handshake Device::takePacket(uint8_t endpoint, uint32_t frame, std::span<const uint8_t> data)
{
    // Call this once per packet, since it uses up a missing one. It comes before the halt test
    // because an endpoint that does not respond cannot send a STALL either.
    if (unanswered(endpoint))
        return Handshake::NoResponse;
    if (halted(endpoint))
        return Handshake::Stall;
    // The loop records its packets itself, once it knows that they fit.
    if (mRow.midiLoop.any() && endpoint == mRow.midiLoop.outEndpoint)
        return takeMidiLoopPacket(frame, data);
    record(endpoint, frame, data);
    if (mAudio && mAudio->takes(endpoint)) {
        mAudio->takePacket(endpoint, data);
        return Handshake::Ack;
    }
    if (mBulkAudio && mBulkAudio->handles(endpoint))
        return mBulkAudio->takePacket(endpoint, data) ? Handshake::Ack : Handshake::Nak;
    fifo(endpoint).push(data);
    if (mRow.behaviour == Behaviour::Loopback)
        fifo(endpoint | 0x80).push(data);
    return Handshake::Ack;
}

// The packet goes whole into the loop or not at all: a device takes or refuses a packet, it does
// not keep part of it.
Handshake Device::takeMidiLoopPacket(uint32_t frame, std::span<const uint8_t> data)
{
    PacketFifo& loop = fifo(mRow.midiLoop.inEndpoint);
    // With 4090 of 4096 bytes held, a 4-byte packet fits and an 8-byte one is refused.
    if (loop.capacity() - loop.size() < data.size()) {
        ++mMidiLoopRefusals;
        return Handshake::Nak;
    }
    record(mRow.midiLoop.outEndpoint, frame, data);
    loop.push(data);
    return Handshake::Ack;
}

PacketAnswer Device::givePacket(uint8_t endpoint, uint32_t frame, std::span<uint8_t> room)
{
    if (unanswered(endpoint))
        return {Handshake::NoResponse, 0};
    if (halted(endpoint))
        return {Handshake::Stall, 0};
    if (mAudio && mAudio->gives(endpoint)) {
        size_t given = mAudio->givePacket(endpoint, room);
        record(endpoint, frame, room.first(given));
        return {Handshake::Ack, given};
    }
    if (mBulkAudio && mBulkAudio->handles(endpoint)) {
        size_t given = 0;
        if (!mBulkAudio->givePacket(endpoint, room, given))
            return {Handshake::Nak, 0};
        record(endpoint, frame, room.first(given));
        return {Handshake::Ack, given};
    }
    PacketFifo& source = fifo(endpoint);
    // A bulk or interrupt endpoint with nothing to say answers NAK; an isochronous one sends
    // an empty packet in its frame.
    if (source.size() == 0 && !isochronousEndpoint(endpoint))
        return {Handshake::Nak, 0};
    // The smaller size limits the packet: with 100 bytes held and room for 64, at most 64 go out
    // and the rest wait for the next IN packet.
    size_t given = source.pop(room.first(std::min(room.size(), source.size())));
    record(endpoint, frame, room.first(given));
    return {Handshake::Ack, given};
}

void Device::startOfFrame(uint32_t)
{
    // This must come first: the bulk engine then asks the clock how many samples this frame has.
    mClock.advanceFrame();
    if (mAudio)
        mAudio->startOfFrame();
    if (mBulkAudio)
        mBulkAudio->startOfFrame();
}

void Device::reset()
{
    // Silent endpoints, missing packets, FIFO contents and the logs outlast a reset.
    mConfiguration = 0;
    mAlternateSettings.clear();
    mHalted.clear();
    mEndpointRates.clear();
}

} // namespace kxsim::devices
