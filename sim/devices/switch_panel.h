// The front panel of a device whose channel layout is chosen by hardware switches (the LX50):
// a switches register that the host polls, a selector byte that the host writes and that sets
// the layout the device streams with, and control events that the device puts into its MIDI
// stream when a switch or a button moves.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/audio_side.h"
#include "sim/devices/device_parts.h"

namespace kxsim::devices {

// One row's panel; absent when the MIDI endpoint is 0.
struct SwitchPanelSide {
    uint8_t midiInEndpoint = 0;
    uint8_t midiOutEndpoint = 0;
    uint8_t switches = 0x02; // at power-on: the button released, the 4-channel output layout

    bool any() const { return midiInEndpoint != 0; }
};

// The channels the wire carries in each direction for one layout.
struct WireLayout {
    uint8_t out;
    uint8_t in;
    bool operator==(const WireLayout&) const = default;
};

// The layout that a switches or selector byte names: bit 4 stereo mix, else bit 3 six outputs,
// else four outputs.
WireLayout layoutOf(uint8_t byte);

class SwitchPanel {
public:
    SwitchPanel(const SwitchPanelSide& side, PacketFifo& midiIn);

    // Bus side: the vendor requests of the control byte. Answers false for other requests; an
    // OUT request sets `selectorWritten`.
    bool vendorRequest(uint8_t request, bool in, uint16_t value, uint16_t index,
                       std::vector<uint8_t>& reply, bool& selectorWritten);
    WireLayout layout() const { return layoutOf(mSelector); }

    // Test side: the user moves a switch (the register changes; with `announce` the device also
    // tells it in its MIDI stream), or the device sends one control event.
    void setSwitches(uint8_t switches, bool announce);
    void sendControl(uint8_t controller, uint8_t value);
    uint8_t switches() const { return mSwitches; }
    uint8_t selector() const { return mSelector; }
    uint64_t selectorWrites() const { return mSelectorWrites; }

private:
    PacketFifo& mMidiIn;
    uint8_t mSwitches;
    uint8_t mSelector;
    uint64_t mSelectorWrites = 0;
};

} // namespace kxsim::devices
