// The set-up that the host tests share: a simulated machine with the kernel driver loaded and a
// model plugged in, ASIO driver objects made and initialised as a host makes them, and the
// demo's hosts streaming on them. Whatever fails on the way fails the test that asked.
#pragma once

#include "demo/demo_host.h"
#include "demo/demo_machine.h"

#include "kxsim/win32.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hoststack {

struct Release {
    void operator()(IASIO* driver) const { driver->Release(); }
};
using DriverRef = std::unique_ptr<IASIO, Release>;

class HostStack {
public:
    // `model`: null plugs nothing in.
    explicit HostStack(uint64_t seed, const char* model = "class", double ppm = 0);
    // Every host stops and drops its buffers, every driver object is released, then the model
    // leaves.
    ~HostStack();
    HostStack(const HostStack&) = delete;
    HostStack& operator=(const HostStack&) = delete;

    // The machine is up and the model, when one was asked for, is plugged in.
    bool ready() const { return mMachine.ready() && (mModel.empty() || mPort); }
    std::string error() const;

    // A new driver object, initialised (init must answer ASIOTrue).
    IASIO& newDriver();
    // A host on a new driver object with its buffers made and its stream started.
    kzx8demo::AsioHost& startHost();
    // A host on a driver object of this stack, buffers made, not started.
    kzx8demo::AsioHost& hostOn(IASIO& driver);

    // Every host stops and drops its buffers, and every driver object is released.
    void endHosts();

    void run(int64_t milliseconds) { mMachine.world().runFor(milliseconds); }
    // What the thread that called init does when it pumps its messages.
    void dispatch() { kxsim::win32::dispatchMessages(); }
    // Time passes while that thread pumps its messages every 10 ms.
    void runPumping(int64_t milliseconds);

    void unplug();
    void plugAgain();

    kzx8demo::Machine& machine() { return mMachine; }
    kxsim::World& world() { return mMachine.world(); }
    kxsim::usb::Port* port() { return mPort; }
    kxsim::devices::Device& device() { return mPort->device(); }

private:
    kzx8demo::Machine mMachine;
    std::string mModel;
    kxsim::usb::Port* mPort = nullptr;
    std::vector<DriverRef> mDrivers;
    std::vector<std::unique_ptr<kzx8demo::AsioHost>> mHosts;
};

} // namespace hoststack
