// The USB devices that the simulated bus talks to. A model is a row of the device table (its
// descriptors and behaviour) brought to life: it answers control requests and keeps a record of
// them, and its endpoints take and give packets at the bus time of each packet.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/devices/audio_side.h"
#include "sim/devices/bulk_audio.h"
#include "sim/devices/device_parts.h"
#include "sim/devices/feature_units.h"
#include "sim/devices/switch_panel.h"

namespace kxsim::devices {

enum class Speed { Full, High };

// What a model does beyond answering for its descriptors.
enum class Behaviour {
    // Takes every OUT packet (counting what its FIFOs cannot hold) and gives what its IN FIFOs
    // hold; class and vendor requests stall.
    DescriptorsOnly,
    // As DescriptorsOnly, and every OUT packet also goes into the FIFO of the IN endpoint with
    // the same number.
    Loopback,
    // An audio class device: the sampling-frequency control of its isochronous endpoints answers
    // GET_CUR and SET_CUR, and a rate set becomes the rate of its clock; the row's feature units
    // answer for their volumes and mutes. Other class and all vendor requests stall.
    ClassAudio,
    // As ClassAudio, and every vendor request is taken: IN requests read zeros, OUT requests
    // are acknowledged and recorded.
    VendorProtocol,
};

// A MIDI streaming interface whose bulk OUT endpoint loops back into its bulk IN endpoint inside
// the device. The loop holds fifoBytes; an OUT packet that does not fit is refused (NAK) and the
// host sends it again later, so nothing is lost inside the device.
struct MidiLoopSide {
    uint8_t interfaceNumber = 0;
    uint8_t outEndpoint = 0;
    uint8_t inEndpoint = 0;
    size_t fifoBytes = 4096;

    bool any() const { return outEndpoint && inEndpoint; }
};

struct DeviceRow {
    std::string_view name;
    Speed speed;
    Behaviour behaviour;
    std::vector<uint8_t> device;
    std::vector<uint8_t> configuration;
    // String descriptor n is strings[n - 1], in English; string 0 lists the language.
    std::vector<std::u16string> strings;
    // The streaming endpoints; none for a row that only enumerates.
    AudioSide audio{};
    // The bulk audio endpoints of a bulk-streaming row.
    BulkAudioSide bulkAudio{};
    // The switches, selector and MIDI control events of a device with a switched layout.
    SwitchPanelSide panel{};
    // The MIDI loop of a row with a MIDI streaming interface.
    MidiLoopSide midiLoop{};
    // The feature units of its audio control interface.
    FeatureUnitSide featureUnits{};
};

// The rows of the device table; null for an unknown name.
const DeviceRow* findDeviceRow(std::string_view name);

struct SetupPacket {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;

    bool isIn() const { return requestType & 0x80; }
    uint8_t type() const { return (requestType >> 5) & 3; }
};

// One request that reached the device, with the data of an OUT stage.
struct ControlRecord {
    SetupPacket setup;
    std::vector<uint8_t> data;
};

enum class Handshake { Ack, Nak, Stall, NoResponse };

struct ControlReply {
    Handshake handshake = Handshake::Ack;
    // The data of an IN stage; the bus sends at most the setup's length of it.
    std::vector<uint8_t> data;
};

// How an endpoint answered one packet, and the bytes it gave (IN).
struct PacketAnswer {
    Handshake handshake = Handshake::Ack;
    size_t bytes = 0;
};

class Device {
public:
    explicit Device(const DeviceRow& row);

    const DeviceRow& row() const { return mRow; }
    Speed speed() const { return mRow.speed; }
    uint16_t vendorId() const;
    uint16_t productId() const;
    uint16_t releaseNumber() const;

    // Bus side, at DISPATCH_LEVEL at the bus time of each transaction.
    ControlReply control(const SetupPacket& setup, std::span<const uint8_t> outData);
    // OUT: the packet, which the endpoint takes (ACK) or not this time (NAK).
    Handshake takePacket(uint8_t endpoint, uint32_t frame, std::span<const uint8_t> data);
    // IN: at most room's size of bytes into room; NAK when the endpoint has nothing to send.
    PacketAnswer givePacket(uint8_t endpoint, uint32_t frame, std::span<uint8_t> room);
    bool isochronousEndpoint(uint8_t endpoint) const;
    void startOfFrame(uint32_t frame);
    // A bus reset: back to the unconfigured state.
    void reset();

    // Test side.
    const std::vector<ControlRecord>& controlLog() const { return mControlLog; }
    void clearControlLog() { mControlLog.clear(); }
    uint8_t configuration() const { return mConfiguration; }
    uint8_t alternateSetting(uint8_t interfaceNumber) const;
    PacketFifo& fifo(uint8_t endpoint);
    DeviceClock& clock() { return mClock; }
    // Null for a row without streaming endpoints.
    AudioEngine* audio() { return mAudio.get(); }
    BulkAudioEngine* bulkAudio() { return mBulkAudio.get(); }
    SwitchPanel* panel() { return mPanel.get(); }
    FeatureUnits* featureUnits() { return mFeatureUnits.get(); }
    const FeatureUnits* featureUnits() const { return mFeatureUnits.get(); }
    // Answers a request in place of the model when it gives a reply; the request is recorded
    // either way.
    std::function<std::optional<ControlReply>(const SetupPacket&, std::span<const uint8_t>)>
        controlHook;
    // Stalls every packet of the endpoint until the bus clears the halt.
    void haltEndpoint(uint8_t endpoint) { mHalted[endpoint] = true; }
    // The device clears a halt of its own, as after a glitch that it got over.
    void clearHalt(uint8_t endpoint) { mHalted[endpoint] = false; }
    bool halted(uint8_t endpoint) const;
    // The endpoint answers no packet any more, as a device whose firmware hung; nothing clears it.
    void stopResponding(uint8_t endpoint) { mSilent[endpoint] = true; }
    // The next `count` packets of the endpoint go unanswered, as on a noisy cable or a device
    // busy for a moment; after them it answers as before.
    void missPackets(uint8_t endpoint, uint32_t count) { mMissing[endpoint] += count; }
    // Every packet that crossed an endpoint, when switched on.
    struct PacketRecord {
        uint8_t endpoint;
        uint32_t frame;
        std::vector<uint8_t> data;
    };
    void recordPackets(bool on) { mRecordPackets = on; }
    // OUT packets of the MIDI loop refused because the loop was full.
    uint64_t midiLoopRefusals() const { return mMidiLoopRefusals; }
    const std::vector<PacketRecord>& packetLog() const { return mPacketLog; }

private:
    ControlReply standardRequest(const SetupPacket& setup);
    ControlReply classOrVendorRequest(const SetupPacket& setup, std::span<const uint8_t> outData);
    ControlReply samplingFrequency(const SetupPacket& setup, std::span<const uint8_t> outData);
    ControlReply featureUnitRequest(const SetupPacket& setup, std::span<const uint8_t> outData);
    ControlReply descriptor(const SetupPacket& setup) const;
    uint8_t endpointAttributes(uint8_t endpoint) const;
    void record(uint8_t endpoint, uint32_t frame, std::span<const uint8_t> data);
    void followPanelLayout();
    Handshake takeMidiLoopPacket(uint32_t frame, std::span<const uint8_t> data);
    bool unanswered(uint8_t endpoint);

    const DeviceRow& mRow;
    std::vector<ControlRecord> mControlLog;
    uint8_t mConfiguration = 0;
    std::map<uint8_t, uint8_t> mAlternateSettings;
    std::map<uint8_t, PacketFifo> mFifos;
    std::map<uint8_t, bool> mHalted;
    std::map<uint8_t, bool> mSilent;
    std::map<uint8_t, uint32_t> mMissing;
    std::map<uint8_t, uint32_t> mEndpointRates;
    DeviceClock mClock;
    std::unique_ptr<AudioEngine> mAudio;
    std::unique_ptr<BulkAudioEngine> mBulkAudio;
    std::unique_ptr<SwitchPanel> mPanel;
    std::unique_ptr<FeatureUnits> mFeatureUnits;
    uint64_t mMidiLoopRefusals = 0;
    bool mRecordPackets = false;
    std::vector<PacketRecord> mPacketLog;
};

} // namespace kxsim::devices
