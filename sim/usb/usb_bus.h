// The simulated USB host controller and hub, as tests and the demo see it. Devices plugged into a
// port appear as physical device objects to the Plug and Play manager, which builds their driver
// stacks; the bus then answers the function drivers' internal requests at bus time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kxsim/world.h"
#include "sim/devices/device_model.h"

namespace kxsim::usb {

class Port;

class Bus {
public:
    // The frame clock starts now; one frame per millisecond of virtual time.
    explicit Bus(World& world);
    // Unplugs every device that is still plugged in.
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // At PASSIVE_LEVEL in a simulated thread. The device enumerates on a new port.
    Port& plug(std::shared_ptr<devices::Device> device);
    Port& plug(std::string_view rowName);
    // The device leaves the bus at once: its requests fail and its stack is surprise-removed.
    void unplug(Port& port);

    // The number of the current frame, as QueryBusTime answers it.
    uint32_t frameNumber() const { return mFrame; }
    World& world() { return mWorld; }
    const std::vector<std::unique_ptr<Port>>& ports() const { return mPorts; }

    // From a port's internal request, at or below DISPATCH_LEVEL: the device leaves and
    // enumerates again a little later, on a thread of its own.
    void cycle(Port& port);
    // At PASSIVE_LEVEL, from the removal of a device that is gone: its object goes as soon as
    // the stack above has let go of it (the function driver detaches after passing the removal
    // down).
    void retire(PDEVICE_OBJECT pdo);

private:
    void enumerate(Port& port);
    void leave(Port& port);
    void onFrame();

    World& mWorld;
    Driver mHub;
    World::TickId mTick = 0;
    uint32_t mFrame;
    std::vector<std::unique_ptr<Port>> mPorts;
    unsigned mRetiring = 0;
};

class Port {
public:
    devices::Device& device() { return *mDevice; }
    bool connected() const { return mConnected; }
    // The device's place in the Plug and Play tree, as of its latest enumeration.
    Pnp::Device node() const { return mNode; }
    PDEVICE_OBJECT pdo() const { return mPdo; }
    // How often the device has arrived on this port (a cycle adds one).
    unsigned enumerations() const { return mEnumerations; }
    // Requests the bus holds for this device (not yet completed).
    size_t pendingRequests() const;
    // Test side, while no simulated thread runs: the next `count` requests submitted on the pipe
    // of this endpoint are refused at once with STATUS_INVALID_PARAMETER, as a real stack refuses
    // a request on a pipe handle that it no longer knows.
    void refuseRequests(uint8_t endpoint, unsigned count);
    // How many requests the bus refused that way.
    unsigned refusedRequests() const;

    Bus& bus() { return mBus; }

    // The bus's own state of the port: configuration, pipes and the requests it holds.
    struct State;
    State& state() { return *mState; }

    Port(Bus& bus, std::shared_ptr<devices::Device> device);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

private:
    friend class Bus;

    Bus& mBus;
    std::shared_ptr<devices::Device> mDevice;
    bool mConnected = false;
    bool mPulled = false;   // unplugged for good: a cycle in progress does not bring it back
    bool mArriving = false; // its stack is being built and started
    Pnp::Device mNode = nullptr;
    PDEVICE_OBJECT mPdo = nullptr;
    unsigned mEnumerations = 0;
    std::unique_ptr<State> mState;
};

} // namespace kxsim::usb
