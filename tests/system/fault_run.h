// One seeded scenario played on a whole simulated machine: the kernel driver, the MIDI port
// driver on the MIDI child, the ASIO driver in the host process, the device on the bus, and the
// clients and faults of the scenario's events.
#pragma once

#include "demo/demo_host.h"
#include "demo/demo_machine.h"
#include "tests/system/fault_clients.h"
#include "tests/system/fault_scenario.h"

#include <memory>

namespace faults {

struct Release {
    void operator()(IASIO* driver) const { driver->Release(); }
};
using DriverRef = std::unique_ptr<IASIO, Release>;

// One ASIO host with its own driver object.
struct AsioSlot {
    DriverRef driver;
    std::unique_ptr<kzx8demo::AsioHost> host;
};

// What the plugged-in-anew device showed.
struct Outcome {
    std::string problem; // why nothing was checked
    uint64_t framesBack = 0;
    uint64_t inputErrors = 0;
    uint64_t positionJumps = 0;
    uint64_t framesHeard = 0;
    uint64_t playedErrors = 0;
    bool midiChecked = false;
    std::vector<uint8_t> midiSent;
    std::vector<uint8_t> midiBack;
};

class FaultRun {
public:
    explicit FaultRun(const Scenario& scenario);
    ~FaultRun();

    bool ready() const { return mMachine.ready(); }
    const std::string& error() const { return mMachine.error(); }
    void play();
    // The faults stop, every client goes and the device is plugged in anew; then a host streams.
    Outcome settleAndCheck();
    // Every device and driver goes; the world's checks run when the machine ends.
    void end();

private:
    void apply(const Event& event);
    void applyHostEvent(const Event& event);
    void applyDeviceEvent(const Event& event);
    void applyClientEvent(const Event& event);
    void hostStart(AsioSlot& slot);
    void hostStop(AsioSlot& slot);
    void withDriver(const std::function<void(IASIO&)>& use);
    void setMode(IASIO& driver, uint32_t mode);
    uint8_t endpointOf(uint32_t pick) const;
    void unplug();
    void plug();
    void stopClients();
    void forgetStoredFormat();
    void checkMidi(Outcome& outcome);
    void checkAudio(Outcome& outcome);

    const Scenario& mScenario;
    MmeClient mMme; // outlives the machine, whose removal still tells it
    kzx8demo::Machine mMachine;
    kxsim::Driver mPassThrough;
    kxsim::Driver mMidiDriver;
    kxsim::devices::DeviceRow mRow; // outlives the bus, whose devices refer to it
    kxsim::usb::Port* mPort = nullptr;
    AsioSlot mSlots[2];
    ClientProcess mClient;
    HostileClient mHostile;
    MidiLoop mMidi;
    uint8_t mNextNote = 0;
};

} // namespace faults
