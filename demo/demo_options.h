// The demo's command line: which models to play, at what rate and mode, for how long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kzx8demo {

struct Options {
    std::vector<std::string> devices; // every model when empty
    std::optional<uint32_t> rate;     // Hz; the device's current rate when absent
    std::optional<uint32_t> mode;     // performance mode 1..6
    uint32_t seconds = 2;             // virtual time of audio per model
    uint64_t seed = 1;
    uint32_t stallMs = 0; // the host stalls once for this long
    bool log = false;     // print the machine's debug output after each model
    bool help = false;
};

// Answers the options, or the one line that says what is wrong with them.
struct Parsed {
    Options options;
    std::string error;
};
Parsed parseOptions(const std::vector<std::string>& arguments);

const char* usageText();

// The models the demo plays by default, in that order.
const std::vector<std::string>& modelNames();
// Every model that --device takes: the default ones and those kept for tests.
bool isKnownModel(const std::string& name);
// The simulated device row that a model name plays.
std::string deviceRowOf(const std::string& model);

} // namespace kzx8demo
