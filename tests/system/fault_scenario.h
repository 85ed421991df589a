// A seeded run of the whole stack under faults: a model and a list of events, drawn from one
// seed, so that a failing seed replays exactly.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace faults {

enum class EventKind {
    HostStart,      // an ASIO host (argument: its slot) starts, making its driver object if needed
    HostStop,       // it stops, disposes its buffers and lets its driver object go
    HostStall,      // its buffer switch sleeps once (argument: milliseconds)
    HostDie,        // its driver object goes while it streams, without a stop
    ClientStart,    // a client process attaches a block of its own through the control interface
    ClientDie,      // that process ends with its handles open
    RateChange,     // argument: the rate
    ModeChange,     // argument: the performance mode
    MixerChange,    // the mixer state read, changed and written back
    MmeCome,        // a client of the MME child connects and attaches
    MmeGo,          // it disconnects
    TransferErrors, // packets of one endpoint go unanswered (argument: how many)
    EndpointStall,  // one endpoint stalls until the host clears it
    LostFeedback,   // the feedback endpoint stays silent (argument: packets)
    SleepWake,      // the system sleeps and wakes (argument: milliseconds asleep)
    Replug,         // the device is unplugged and plugged in again
    FailAllocation, // the n-th pool allocation from now fails (argument: n)
    Hostile,        // the hostile client sends requests and scribbles (argument: its round)
    Midi,           // notes through the MIDI port driver
};

struct Event {
    EventKind kind;
    uint32_t argument = 0;
    uint32_t pick = 0;   // a second choice (an endpoint, a slot), drawn with the event
    uint32_t waitMs = 0; // virtual time that passes after it
};

struct Scenario {
    uint64_t seed = 0;
    std::string model;
    bool midi = false; // the model has a MIDI interface and MIDI runs
    std::vector<Event> events;

    std::string describe() const;
};

// The models of the device table that stream audio.
const std::vector<std::string>& streamingModels();

Scenario drawScenario(uint64_t seed);

// The command that replays one seed of the scenario.
std::string replayCommand(uint64_t seed);

} // namespace faults
