// MIDI round a device's own loopback while the audio plays: a render pin and a capture pin on
// the MIDI port driver's subdevice, notes with running status and, now and then, a SysEx with a
// real-time byte inside it. What comes back must be what went out, message by message, in order.
#pragma once

#include "sim/devices/device_model.h"

#include "kxsim/dmusic.h"
#include "kxsim/world.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kzx8demo {

struct MidiResult {
    uint64_t sent = 0;     // messages written to the render pin
    uint64_t received = 0; // messages that came back whole and in their place
    uint64_t errors = 0;   // messages lost, torn or out of order, and pins that did not open

    bool passed() const { return errors == 0 && received == sent && sent > 0; }
};

class MidiCheck {
public:
    // Null for a model without a MIDI loop.
    static std::unique_ptr<MidiCheck> start(const kxsim::devices::DeviceRow& row);

    // Writes the next group of messages; called every few milliseconds of the run.
    void send();
    // Closes both pins and compares.
    MidiResult finish();

private:
    MidiCheck() = default;
    void expect(const std::vector<uint8_t>& arrives, uint64_t messages);

    std::unique_ptr<kxsim::dmusic::Pin> mRender;
    std::unique_ptr<kxsim::dmusic::Pin> mCapture;
    struct Expected {
        std::vector<uint8_t> bytes; // as they arrive
        uint64_t messages;
    };
    std::vector<Expected> mExpected;
    uint64_t mGroups = 0;
    MidiResult mResult;
};

// Lets `milliseconds` of the run pass, with MIDI going round beside the audio when there is a
// check.
void runWithMidi(kxsim::World& world, uint64_t milliseconds, MidiCheck* midi);

} // namespace kzx8demo
