// The feature units of an audio class device: each has a master control and one control per
// channel, every one of them with a volume and a mute. The host reads and writes them with class
// requests to the audio control interface; the device keeps what it was told.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kxsim::devices {

// One unit: its id, the terminal or unit whose signal it controls, and its logical channels.
struct FeatureUnitRow {
    uint8_t id = 0;
    uint8_t source = 0;
    uint8_t channels = 0;
};

// A row's feature units, all in the audio control interface `interfaceNumber`. Volumes are in
// 1/256 dB, as the audio class gives them; every control starts at startVolume, not muted.
struct FeatureUnitSide {
    std::vector<FeatureUnitRow> units;
    uint8_t interfaceNumber = 0;
    int16_t minimum = -60 * 256;
    int16_t maximum = 0;
    int16_t resolution = 1;
    int16_t startVolume = -10 * 256;

    bool any() const { return !units.empty(); }
};

// The unit's descriptor (audio class 1.0): mute and volume on the master and on every channel.
void appendFeatureUnitDescriptor(std::vector<uint8_t>& bytes, const FeatureUnitRow& unit);

class FeatureUnits {
public:
    explicit FeatureUnits(const FeatureUnitSide& side);

    // Bus side: a class request to an interface, with wValue (control << 8 | channel) and wIndex
    // (unit << 8 | interface) as the host sent them. Answers false, and the device stalls, for a
    // unit, channel, control or request that the device does not have, and for a data stage of
    // the wrong size.
    bool request(uint8_t request, bool in, uint16_t value, uint16_t index, uint16_t length,
                 std::span<const uint8_t> data, std::vector<uint8_t>& reply);

    // Test side. Channel 0 is the master control; nothing for a control the device lacks.
    struct ChannelState {
        int16_t volume;
        bool muted;
    };
    std::optional<ChannelState> state(uint8_t unit, uint8_t channel) const;

private:
    bool volumeRequest(ChannelState& control, uint8_t request, bool in, uint16_t length,
                       std::span<const uint8_t> data, std::vector<uint8_t>& reply) const;
    std::optional<int16_t> volumeAttribute(const ChannelState& control, uint8_t request) const;
    bool muteRequest(ChannelState& control, uint8_t request, bool in, uint16_t length,
                     std::span<const uint8_t> data, std::vector<uint8_t>& reply) const;

    FeatureUnitSide mSide;
    // (unit, channel) -> what the host set last.
    std::map<std::pair<uint8_t, uint8_t>, ChannelState> mControls;
};

} // namespace kxsim::devices
