// One model played through the whole stack, and what the host and the device saw.
#pragma once

#include "demo/demo_options.h"
#include "demo/midi_check.h"

#include "sim/devices/device_model.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kxsim::devices {
struct DeviceRow;
}

namespace kzx8demo {

class AsioHost;

struct ModelResult {
    std::string model;
    std::string problem;      // why no audio was checked
    bool rateLacking = false; // the device does not offer the rate asked for
    uint32_t mode = 0;
    uint32_t rate = 0;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t bufferSize = 0;
    int32_t inputLatency = 0;
    int32_t outputLatency = 0;
    int32_t totalLatency = 0;     // the output lead: how far ahead of the inputs the host writes
    bool loopback = false;        // the inputs carry the outputs, so a round trip is measured
    std::set<int64_t> roundTrips; // in frames; one value when the stream never broke
    uint64_t framesBack = 0;      // input frames checked
    uint64_t framesHeard = 0;     // frames the device played, checked
    uint64_t errors = 0;
    std::optional<MidiResult> midi; // a model with a MIDI loop
    std::vector<std::string> log;   // the machine's debug output

    bool passed() const
    {
        return problem.empty() && errors == 0 && framesBack + framesHeard > 0 &&
               (!midi || midi->passed());
    }
};

ModelResult runModel(const Options& options, const std::string& model);

// What the host's inputs should carry on the model: its own outputs when the model loops them
// back, otherwise the model's own signal.
void expectModelInputs(AsioHost& host, const kxsim::devices::DeviceRow& row);

// The line the demo prints for a model, and a second one for its MIDI.
std::string describe(const ModelResult& result);

inline constexpr char kAsioSettingsKey[] =
    "\\REGISTRY\\Machine\\SOFTWARE\\ASIO\\KZX-8 USB ASIO driver\\Settings";

// The performance mode's name, 1 to 6.
const char* modeName(uint32_t mode);

} // namespace kzx8demo
