// MIDI in of the small device families, from the device's IN pipe to a client of the MIDI child
// that registered its MIDI-in callbacks in the link record, with audio streaming as it must for
// the families' pipes to run. One row for each IN format of the families.
#include "kernel/device/kx_device.h"
#include "shared/version.h"
#include "sim/devices/model_wz_rows.h"
#include "tests/kernel/device/controls_fixture.h"
#include "tests/kernel/frame/child_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The five callbacks of the link record, each call kept with the callback's letter.
struct CallbackClient : MidiTestClient {
    struct Call {
        char callback;
        Bytes bytes;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    size_t uncountedBytes = 9; // what callbacks A to C may read: they are given no count

    void prepareWithCallbacks()
    {
        prepare();
        record.mMidiInA = [](void* c, const uint8_t* d) { self(c)->keep('A', d); };
        record.mMidiInB = [](void* c, const uint8_t* d) { self(c)->keep('B', d); };
        record.mMidiInC = [](void* c, const uint8_t* d) { self(c)->keep('C', d); };
        record.mMidiInFiltered = [](void* c, const uint8_t* d, uint32_t n) {
            self(c)->calls.push_back({'D', Bytes(d, d + n)});
        };
        record.mMidiInCounted = [](void* c, const uint8_t* d, uint32_t n) {
            self(c)->calls.push_back({'E', Bytes(d, d + n)});
        };
    }
    static CallbackClient* self(void* context) { return static_cast<CallbackClient*>(context); }
    void keep(char callback, const uint8_t* data)
    {
        calls.push_back({callback, Bytes(data, data + uncountedBytes)});
    }
};

void PrintTo(const CallbackClient::Call& call, std::ostream* os)
{
    *os << call.callback << ":";
    for (uint8_t b : call.bytes)
        *os << " " << std::hex << int(b);
}

struct FamilyCase {
    const char* name;
    uint16_t vendor;
    uint16_t product;
    Bytes fromDevice; // what the device's IN pipe sends
    size_t uncountedBytes;
    std::vector<CallbackClient::Call> expected;
    // A family with a MIDI interface: the high-speed model of such a device, under the family's
    // id; the others are the vendor-protocol model with the families' pipes.
    const char* model = nullptr;
};

const FamilyCase kFamilies[] = {
    {"default format, callback A",
     0x0CCD,
     0x0034,
     {0x90, 0x3C, 0x64, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xE0},
     9,
     {{'A', {0x90, 0x3C, 0x64, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xE0}}}},
    {"format B",
     0x0644,
     0x800E,
     {0x80, 0x3C, 0x00, 0xFD, 0xC1, 0x05, 0xFD, 0xFD, 0xE0},
     9,
     {{'B', {0x80, 0x3C, 0x00, 0xFD, 0xC1, 0x05, 0xFD, 0xFD, 0xE0}}}},
    {"format C",
     0x0A4A,
     0xD064,
     {0xB0, 0x07, 0x40, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFF},
     9,
     {{'C', {0xB0, 0x07, 0x40, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFF}}}},
    {"filtered format, callback D",
     0x15E4,
     0x0071,
     {0xFD, 0x90, 0xFD, 0x3C, 0x64, 0xFD, 0xF8, 0xFD, 0x12},
     0,
     {{'D', {0x90, 0x3C, 0x64, 0xF8}}}},
    {"counted format of a MIDI interface, callback E",
     0x0A4A,
     0xA192,
     {0x09, 0x90, 0x3C, 0x64, 0x08, 0x80, 0x3C, 0x00, 0x0F, 0xF8, 0x00, 0x00},
     0,
     {{'E', {0x09, 0x90, 0x3C, 0x64, 0x08, 0x80, 0x3C, 0x00, 0x0F, 0xF8, 0x00, 0x00}}},
     "lx50"},
    // The LX50 turns its buttons into notes for callback B; its other controls are not MIDI.
    {"LX50 buttons, as notes to callback B",
     0x0644,
     0x8041,
     {0x0B, 0xB0, 106, 2, 0x0B, 0xB0, 102, 0x10, 0x0B, 0xB0, 105, 2},
     5,
     {{'B', {0x90, 0x5B, 0x7F, 0xFD, 0xE0}}, {'B', {0x80, 0x5B, 0x00, 0xFD, 0xE0}}},
     "lx50"},
};

kxsim::devices::DeviceRow rowOf(const FamilyCase& c)
{
    if (!c.model)
        return kxsim::devices::wzAudioRow(c.name, c.vendor, c.product);
    return controls_test::rowAs(c.model, c.vendor, c.product);
}

std::string hardwareId(uint16_t vendor, uint16_t product)
{
    char text[32];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", vendor, product);
    return text;
}

class SmallFamilyMidi : public ::testing::TestWithParam<FamilyCase> {
protected:
    SmallFamilyMidi() : rig(51, false)
    {
        const FamilyCase& c = GetParam();
        const std::string id = hardwareId(c.vendor, c.product);
        rig.useRow(rowOf(c), id, id + (c.model ? "&MIDI_00" : "&MI_03"));
        rig.plug();
        rig.world.runFor(100);
    }
    ~SmallFamilyMidi() override
    {
        rig.bus.unplug(*rig.port);
        rig.world.runFor(50);
    }

    ChildRig rig;
    MmeTestClient mme;
    CallbackClient client;
};

TEST_P(SmallFamilyMidi, DataOfTheInPipeReachesTheLinkedClientsCallback)
{
    const FamilyCase& c = GetParam();
    ASSERT_NE(rig.midiChild(), nullptr);
    client.prepareWithCallbacks();
    client.uncountedBytes = c.uncountedBytes;
    ASSERT_EQ(sendInternal(rig.midiChild(), KXMIDI_LINK_CONNECT, &client.record, nullptr),
              STATUS_SUCCESS);
    rig.streamAudio(mme);
    rig.port->device().fifo(kxsim::devices::kWzInEndpoint).push(c.fromDevice);
    rig.world.runFor(10);
    EXPECT_EQ(client.calls, c.expected);

    client.call(KXMIDI_CALL_DETACH, 0, &client);
    client.calls.clear();
    rig.port->device().fifo(kxsim::devices::kWzInEndpoint).push(c.fromDevice);
    rig.world.runFor(10);
    EXPECT_TRUE(client.calls.empty()) << "nothing reaches a client that has detached";
}

INSTANTIATE_TEST_SUITE_P(Families, SmallFamilyMidi, ::testing::ValuesIn(kFamilies),
                         [](const auto& row) { return "row" + std::to_string(row.index); });

} // namespace
