// A machine with the stand-in MIDI child and the MIDI driver loaded on it, started, with its
// DirectMusic subdevice registered.
#pragma once

#include "kxsim/dmusic.h"
#include "tests/midi/fake_midi_child.h"

#include <gtest/gtest.h>

#include <memory>

inline constexpr const char* kSubdevice = "MERAVON_KZX8_MIDI";

// Pin ids of the subdevice's filter.
inline constexpr ULONG kMidiRenderPin = 0;
inline constexpr ULONG kDirectMusicRenderPin = 1;
// Pins 2 and 3 lie in between but allow no streams, so they have no constant here.
inline constexpr ULONG kCapturePin = 4;

// Streams declared after the rig in a test are destroyed before it, so the removal finds them
// closed.
struct MidiRig {
    explicit MidiRig(uint64_t seed = 1) : world(seed), child(world)
    {
        midi = world.loadDriver("mekzx8_midi");
        // The binding has to come before the arrival, which looks for a driver by the hardware id
        // and starts the device.
        world.pnp().bindDriver(FakeMidiChild::kHardwareId, midi);
        device = world.pnp().deviceArrived(child.pdo());
    }
    ~MidiRig()
    {
        // A test may have removed the device itself, and it must not be removed twice.
        if (world.pnp().state(device) != kxsim::DeviceState::Removed)
            world.pnp().remove(device);
        midi.unload();
    }

    std::unique_ptr<kxsim::dmusic::Pin> open(ULONG pin, DMUS_STREAM_TYPE type,
                                             KSSTATE state = KSSTATE_RUN)
    {
        // Gives null when the pin is refused, so callers that expect success should check before
        // they use it.
        auto opened = kxsim::dmusic::Pin::open(kSubdevice, pin, type);
        if (opened)
            opened->setState(state);
        return opened;
    }
    std::unique_ptr<kxsim::dmusic::Pin> render()
    {
        return open(kMidiRenderPin, DMUS_STREAM_MIDI_RENDER);
    }
    std::unique_ptr<kxsim::dmusic::Pin> capture()
    {
        return open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    }

    // The order counts: the child keeps a reference to the world, so the world is built first and
    // destroyed last.
    kxsim::World world;
    FakeMidiChild child;
    kxsim::Driver midi;
    kxsim::Pnp::Device device = nullptr;
};
