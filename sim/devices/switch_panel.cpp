/*
 * Models a panel with two separate registers: the switches, which the user moves, and the
 * selector, which the host writes. The streaming layout follows the selector, so moving a switch
 * changes nothing on the wire until the host reads it or hears of it over MIDI and writes the
 * selector back.
 */
#include "sim/devices/switch_panel.h"

namespace kxsim::devices {

namespace {
constexpr uint8_t kControlByteRequest = 0x49;
constexpr uint16_t kSelectorIndex = 0;
constexpr uint16_t kSwitchesIndex = 1;
constexpr uint8_t kSixOutputs = 0x08;
constexpr uint8_t kStereoMix = 0x10;
// Drops the button bit at power-on: switches of 0x0A give a selector of 0x08.
constexpr uint8_t kLayoutBits = kSixOutputs | kStereoMix;
// A control change on cable 0, channel 1, as the device's MIDI stream carries it.
constexpr uint8_t kControlChangeHeader = 0x0B;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kSwitchesController = 104;
} // namespace

// Stereo mix wins when both bits are set: 0x18 gives {2, 2}, not {6, 4}.
WireLayout layoutOf(uint8_t byte)
{
    if (byte & kStereoMix)
        return {2, 2};
    if (byte & kSixOutputs)
        return {6, 4};
    return {4, 6};
}

// At power-on the device streams in the layout its switches show.
SwitchPanel::SwitchPanel(const SwitchPanelSide& side, PacketFifo& midiIn)
    : mMidiIn(midiIn), mSwitches(side.switches),
      mSelector(static_cast<uint8_t>(side.switches & kLayoutBits))
{}

bool SwitchPanel::vendorRequest(uint8_t request, bool in, uint16_t value, uint16_t index,
                                std::vector<uint8_t>& reply, bool& selectorWritten)
{
    // Cleared first, so reads and refused requests also leave it false.
    selectorWritten = false;
    if (request != kControlByteRequest)
        return false;
    if (in && index == kSelectorIndex)
        reply = {mSelector};
    else if (in && index == kSwitchesIndex)
        reply = {mSwitches};
    else if (!in && index == kSelectorIndex) {
        // The low byte of the value is kept unmasked; a repeated write of the same byte still
        // counts and reports as written.
        mSelector = static_cast<uint8_t>(value);
        ++mSelectorWrites;
        selectorWritten = true;
    } else
        return false;
    return true;
}

void SwitchPanel::setSwitches(uint8_t switches, bool announce)
{
    mSwitches = switches;
    if (announce)
        sendControl(kSwitchesController, switches);
}

void SwitchPanel::sendControl(uint8_t controller, uint8_t value)
{
    // A 4-byte USB MIDI event: setSwitches(0x0A, true) pushes 0B B0 68 0A.
    const uint8_t event[] = {kControlChangeHeader, kControlChange, controller, value};
    mMidiIn.push(event);
}

} // namespace kxsim::devices
