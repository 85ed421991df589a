// The DirectMusic side of the simulated port class as tests see it: the subdevices that drivers
// registered, and pins opened on them the way the system's MIDI service would, with an event
// allocator, a master clock and, for capture, a sink that keeps what arrives.
#pragma once

#include "kxsim/world.h"

#include <dmusicks.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kxsim::dmusic {

struct ReceivedEvent {
    std::vector<uint8_t> bytes;
    uint16_t channelGroup;
    int64_t presentationTime;
};

class PinState;

class KXSIM_API Pin {
public:
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    // A stream of the miniport's NewStream, through the port; null (and the status) when refused.
    static std::unique_ptr<Pin> open(std::string_view subdevice, ULONG pinId, DMUS_STREAM_TYPE type,
                                     NTSTATUS* status = nullptr);

    NTSTATUS setState(KSSTATE state);
    // Render: the bytes as a chain of events of at most `eventBytes` each, in one PutMessage.
    void write(const std::vector<uint8_t>& bytes, size_t eventBytes = 8);
    // The same bytes in one package event holding the chain.
    void writePackage(const std::vector<uint8_t>& bytes, size_t eventBytes = 8);

    // Capture: the events that reached the sink so far (until the pin closed), and their bytes
    // in a row.
    const std::vector<ReceivedEvent>& received() const;
    std::vector<uint8_t> receivedBytes() const;

    // Events of the allocator that the driver holds now.
    size_t eventsHeld() const;
    IMXF* stream() const;
    // Stops the stream and lets it go; the driver must have given back every event.
    void close();

private:
    explicit Pin(PinState* state) : state_(state) {}
    PinState* state_;
    std::vector<ReceivedEvent> keptAtClose_;
};

// The names of the registered subdevices.
KXSIM_API std::vector<std::string> subdevices();
// The filter that a subdevice's miniport describes; null for an unknown name.
KXSIM_API const PCFILTER_DESCRIPTOR* filter(std::string_view subdevice);
// The miniport behind a subdevice (for tests of its own answers), without a reference.
KXSIM_API IMiniportDMus* miniport(std::string_view subdevice);

} // namespace kxsim::dmusic
