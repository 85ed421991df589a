// The class model's mixer as a host meets it: feature units on its playback and recording paths
// in the audio control interface, and their volume and mute controls answering class requests.
#include "sim/devices/model_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using kxsim::devices::Device;
using kxsim::devices::Handshake;
using kxsim::devices::SetupPacket;

// Looks at the mixer of a simulated audio device from two sides. The first test parses raw
// configuration bytes into a map of entities, then follows source ids from each output terminal to
// show which unit the signal passes through. The other two build a Device from a model row and
// push class requests through send, comparing handshakes and bytes with a table or with the state
// the device keeps. Unit ids 4, 7 and 10 join the two sides: they are found in the descriptors and
// addressed in the high byte of a request's index.
constexpr uint8_t kFromInterface = 0xA1;
constexpr uint8_t kToInterface = 0x21;
constexpr uint8_t kSetCur = 0x01, kSetRes = 0x04;
// Reads have the top bit set and writes do not, which send uses to choose the direction.
constexpr uint8_t kGetCur = 0x81, kGetMin = 0x82, kGetMax = 0x83, kGetRes = 0x84;
// The high byte selects the control and the low byte is free for the channel, 0 being the master:
// kVolume | 2 is 0x0202, the volume of channel 2.
constexpr uint16_t kMute = 0x0100, kVolume = 0x0200, kBass = 0x0300;
constexpr uint16_t kUsbStreaming = 0x0101, kMicrophone = 0x0201, kSpeaker = 0x0301;
constexpr uint16_t kHeadphones = 0x0302;

// Fields a descriptor lacks stay 0: an input terminal has no source and a unit has no terminal
// type. The whole descriptor is kept for checks of its layout.
struct Entity {
    uint8_t subtype;
    uint16_t terminalType;
    uint8_t source;
    std::vector<uint8_t> bytes;
};

// The class-specific descriptors of the audio control interface (interface 0), by id; the
// header's own under id 0. `links` gets each streaming interface's terminal link.
std::map<uint8_t, Entity> controlEntities(const std::vector<uint8_t>& bytes,
                                          std::map<uint8_t, uint8_t>& links, size_t& classBytes)
{
    std::map<uint8_t, Entity> entities;
    // No interface seen yet; -1 keeps descriptors before the first one from counting as those of
    // interface 0.
    int interface = -1;
    classBytes = 0;
    // Steps by each descriptor's own length byte. A length below 2 ends the walk, as 0 would never
    // advance, and the bound on `at + 2` keeps the type and subtype bytes inside the vector.
    for (size_t at = 0; at + 2 < bytes.size() && bytes[at] >= 2; at += bytes[at]) {
        const uint8_t* d = &bytes[at];
        if (d[1] == 4)
            interface = d[2];
        if (d[1] != 0x24)
            continue;
        // Outside interface 0 only a 7-byte descriptor of subtype 1 is read, for the terminal link
        // in its byte 3. If an interface has several, the last one wins.
        if (interface != 0) {
            if (d[2] == 1 && d[0] == 7)
                links[static_cast<uint8_t>(interface)] = d[3];
            continue;
        }
        // The header's own length is included, because its total length field covers it too.
        classBytes += d[0];
        // The header is exempt since its byte 3 is not an id.
        EXPECT_TRUE(d[2] == 1 || entities.count(d[3]) == 0) << "id " << int(d[3]) << " twice";
        std::vector<uint8_t> whole(d, d + d[0]);
        if (d[2] == 1)
            entities[0] = {1, 0, 0, whole};
        else if (d[2] == 2 || d[2] == 3)
            entities[d[3]] = {d[2], static_cast<uint16_t>(d[4] | d[5] << 8),
                              d[2] == 3 ? d[7] : uint8_t{0}, whole};
        else if (d[2] == 6)
            entities[d[3]] = {6, 0, d[4], whole};
    }
    return entities;
}

// From a terminal back to where its signal comes from, as ids.
std::vector<int> pathTo(const std::map<uint8_t, Entity>& entities, uint8_t id)
{
    std::vector<int> path;
    // An id missing from the map ends the walk, so a broken chain shows as a shorter path. The
    // limit of 8 ends it when sources form a loop.
    for (auto found = entities.find(id); found != entities.end() && path.size() < 8;
         found = entities.find(found->second.source)) {
        path.push_back(found->first);
        // An input terminal is stored with source 0, which is the header's key. Without this stop
        // the header, whose source is 0 as well, would be added again and again up to the limit.
        if (found->second.subtype == 2)
            break;
    }
    return path;
}

// Gives the lowest matching id, as the map is ordered, or 0 when nothing matches.
uint8_t terminalOfType(const std::map<uint8_t, Entity>& entities, uint8_t subtype, uint16_t type)
{
    for (const auto& [id, entity] : entities)
        if (entity.subtype == subtype && entity.terminalType == type)
            return id;
    return 0;
}

TEST(ClassModelMixer, FeatureUnitsSitOnThePlaybackHeadphoneAndRecordingPaths)
{
    for (const char* name : {"class", "class-midi"}) {
        SCOPED_TRACE(name);
        const kxsim::devices::DeviceRow& row = *kxsim::devices::findDeviceRow(name);
        std::map<uint8_t, uint8_t> links;
        size_t classBytes = 0;
        auto entities = controlEntities(row.configuration, links, classBytes);
        // Has to stop the test here: entities[0] would otherwise insert an empty entity, and the
        // reads of header[5] and header[6] would run past its end.
        ASSERT_EQ(entities.count(0), 1u);
        const std::vector<uint8_t>& header = entities[0].bytes;
        EXPECT_EQ(header[5] | header[6] << 8, static_cast<int>(classBytes)) << "wTotalLength";

        uint8_t speaker = terminalOfType(entities, 3, kSpeaker);
        uint8_t headphones = terminalOfType(entities, 3, kHeadphones);
        uint8_t recorded = terminalOfType(entities, 3, kUsbStreaming);
        // Interface 1 links to the terminal where the host's sound enters, so both playback paths
        // must end there, each through a unit of its own.
        EXPECT_EQ(pathTo(entities, speaker), (std::vector<int>{speaker, 7, links[1]}));
        EXPECT_EQ(pathTo(entities, headphones), (std::vector<int>{headphones, 4, links[1]}));
        EXPECT_EQ(entities[links[1]].terminalType, kUsbStreaming) << "what the host plays";
        // For recording, the USB side is the output end of the chain, so interface 2 links to the
        // terminal the path starts from.
        EXPECT_EQ(links[2], recorded);
        uint8_t microphone = terminalOfType(entities, 2, kMicrophone);
        EXPECT_EQ(pathTo(entities, recorded), (std::vector<int>{recorded, 10, microphone}));
        for (uint8_t unit : {4, 7, 10}) {
            // Length, type, subtype, id, source, control size 1, master + 2 channels, string.
            const std::vector<uint8_t>& bytes = entities[unit].bytes;
            ASSERT_EQ(bytes.size(), 10u) << int(unit);
            EXPECT_EQ(bytes[5], 1);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 9),
                      (std::vector<uint8_t>{0x03, 0x03, 0x03}))
                << "mute and volume on the master and each channel of unit " << int(unit);
        }
    }
}

// The index holds the unit's id in its high byte and the interface in its low one: 0x0701 asks for
// unit 7 on interface 1. The length is given apart from the data.
struct RequestCase {
    const char* what;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    std::vector<uint8_t> data; // the OUT stage
    Handshake handshake;
    std::vector<uint8_t> reply;
};

// Takes the request type from the top bit of the request: 0x81 goes out with 0xA1, 0x01 with 0x21.
kxsim::devices::ControlReply send(Device& device, const RequestCase& c)
{
    uint8_t type = c.request & 0x80 ? kFromInterface : kToInterface;
    return device.control(SetupPacket{type, c.request, c.value, c.index, c.length}, c.data);
}

// -10 dB to start with, in -60 to 0 dB, in steps of 1/256 dB.
const RequestCase kRequests[] = {
    {"current master volume", kGetCur, kVolume, 0x0700, 2, {}, Handshake::Ack, {0x00, 0xF6}},
    {"minimum of channel 1", kGetMin, kVolume | 1, 0x0400, 2, {}, Handshake::Ack, {0x00, 0xC4}},
    {"maximum of channel 2", kGetMax, kVolume | 2, 0x0A00, 2, {}, Handshake::Ack, {0x00, 0x00}},
    {"resolution", kGetRes, kVolume | 1, 0x0700, 2, {}, Handshake::Ack, {0x01, 0x00}},
    {"mute of channel 2", kGetCur, kMute | 2, 0x0A00, 1, {}, Handshake::Ack, {0x00}},
    {"mute has no minimum", kGetMin, kMute, 0x0700, 1, {}, Handshake::Stall, {}},
    {"the range is fixed", kSetRes, kVolume, 0x0700, 2, {0x00, 0x01}, Handshake::Stall, {}},
    {"no bass control", kGetCur, kBass, 0x0700, 1, {}, Handshake::Stall, {}},
    {"no channel 3", kGetCur, kVolume | 3, 0x0700, 2, {}, Handshake::Stall, {}},
    {"a terminal is no unit", kGetCur, kVolume, 0x0500, 2, {}, Handshake::Stall, {}},
    {"no unit 9", kGetCur, kVolume, 0x0900, 2, {}, Handshake::Stall, {}},
    {"another interface", kGetCur, kVolume, 0x0701, 2, {}, Handshake::Stall, {}},
    {"a short read", kGetCur, kVolume, 0x0700, 1, {}, Handshake::Stall, {}},
    {"a one-byte volume", kSetCur, kVolume, 0x0700, 1, {0x00}, Handshake::Stall, {}},
    {"a two-byte mute", kSetCur, kMute, 0x0700, 2, {1, 0}, Handshake::Stall, {}},
};

TEST(ClassModelMixer, UnitsAnswerTheirControlsAndStallEverythingElse)
{
    Device device(*kxsim::devices::findDeviceRow("class"));
    Device vendor(*kxsim::devices::findDeviceRow("vendor"));
    for (const RequestCase& c : kRequests) {
        kxsim::devices::ControlReply reply = send(device, c);
        EXPECT_EQ(reply.handshake, c.handshake) << c.what;
        // Volumes are signed, low byte first: {0x00, 0xF6} is 0xF600, or -2560, and -2560 / 256 is
        // -10 dB.
        EXPECT_EQ(reply.data, c.reply) << c.what;
        // Even the requests that the class model acknowledges must stall here.
        EXPECT_EQ(send(vendor, c).handshake, Handshake::Stall) << c.what << ": the vendor model";
    }
    // Stalled requests count as well as acknowledged ones.
    EXPECT_EQ(device.controlLog().size(), std::size(kRequests)) << "every request is logged";
}

TEST(ClassModelMixer, VolumesAndMutesSetPerChannelAreKeptAndReadBack)
{
    Device device(*kxsim::devices::findDeviceRow("class"));
    // The length always follows from the data, so these writes cannot stall for a mismatch between
    // the two. The name, handshake and reply are left empty because send does not read them.
    auto set = [&](uint16_t value, uint16_t unit, std::vector<uint8_t> data) {
        auto length = static_cast<uint16_t>(data.size());
        return send(device, {"", kSetCur, value, unit, length, data, {}, {}}).handshake;
    };
    auto get = [&](uint16_t value, uint16_t unit, uint16_t length) {
        return send(device, {"", kGetCur, value, unit, length, {}, {}, {}}).data;
    };
    // Shows the stored values directly, so a write that reached the wrong channel or unit is
    // noticed as well as a wrong reply.
    kxsim::devices::FeatureUnits& units = *device.featureUnits();
    // 0xF800 is -2048, which is -8 * 256 and the same as -0x0800 below.
    ASSERT_EQ(set(kVolume | 2, 0x0700, {0x00, 0xF8}), Handshake::Ack); // -8 dB
    EXPECT_EQ(get(kVolume | 2, 0x0700, 2), (std::vector<uint8_t>{0x00, 0xF8}));
    EXPECT_EQ(units.state(7, 2)->volume, -0x0800);
    EXPECT_EQ(units.state(7, 1)->volume, -0x0A00) << "the other channel";
    EXPECT_EQ(units.state(7, 0)->volume, -0x0A00) << "the master";
    EXPECT_EQ(units.state(4, 2)->volume, -0x0A00) << "another unit";

    // 0x7FFF is 32767, far above the top of 0. The write is acknowledged and the value limited,
    // not stalled.
    ASSERT_EQ(set(kVolume, 0x0A00, {0xFF, 0x7F}), Handshake::Ack);
    EXPECT_EQ(units.state(10, 0)->volume, 0) << "above the range: its top";
    // 0x8000 is -32768, below the bottom of -60 * 256 = -15360, so -15360 is kept.
    ASSERT_EQ(set(kVolume, 0x0A00, {0x00, 0x80}), Handshake::Ack);
    EXPECT_EQ(units.state(10, 0)->volume, -60 * 256) << "below the range: its bottom";

    ASSERT_EQ(set(kMute, 0x0400, {1}), Handshake::Ack);
    EXPECT_EQ(get(kMute, 0x0400, 1), (std::vector<uint8_t>{1}));
    EXPECT_TRUE(units.state(4, 0)->muted);
    EXPECT_FALSE(units.state(4, 1)->muted);
    EXPECT_FALSE(units.state(7, 0)->muted);
    ASSERT_EQ(set(kMute | 1, 0x0700, {1}), Handshake::Ack);
    EXPECT_TRUE(units.state(7, 1)->muted);
    ASSERT_EQ(set(kMute, 0x0400, {0}), Handshake::Ack);
    EXPECT_FALSE(units.state(4, 0)->muted);
    EXPECT_FALSE(units.state(5, 0).has_value()) << "a terminal has no controls";
}

} // namespace
