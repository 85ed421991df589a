// One simulated machine for the demo and the system tests: the kernel driver loaded from its
// module and bound to the models, a USB bus to plug them into, and the ASIO driver's library as
// a host process loads it.
#pragma once

#include "demo/asio_module.h"

#include "kxsim/world.h"
#include "sim/usb/usb_bus.h"

#include <memory>
#include <string>
#include <vector>

namespace kzx8demo {

inline constexpr char kKernelServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\MERAVON_KZX8_USB";

class Machine {
public:
    explicit Machine(uint64_t seed);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Both halves of the stack are there; otherwise error() says which is not.
    bool ready() const { return mError.empty(); }
    const std::string& error() const { return mError; }

    // Plugs the model in, with its clock `ppm` off, and lets its stack start. As Windows does,
    // arrival and removal are broadcast to the windows of the host process.
    kxsim::usb::Port* plug(const std::string& model, double ppm = 0);
    // The same with a model made by the caller.
    kxsim::usb::Port* plug(std::shared_ptr<kxsim::devices::Device> device);
    // The same for a row of the caller's, which must outlive the port.
    kxsim::usb::Port* plug(const kxsim::devices::DeviceRow& row, double ppm = 0);
    void unplug(kxsim::usb::Port& port);
    // Broadcasts every interface of the kernel driver that came or went since the last time (a
    // cycled port, a wake), as Windows tells the windows of the host process.
    void announce();

    // A driver object made through the library's class factory, with one reference.
    IASIO* createDriver() { return mAsio ? mAsio->create() : nullptr; }
    const std::string& asioError() const { return mAsio->error(); }
    // The host frees the ASIO driver's library and loads it again; its objects must be gone.
    void reloadAsio();

    kxsim::World& world() { return mWorld; }
    kxsim::usb::Bus& bus() { return *mBus; }

private:
    void bindMidiChild(const kxsim::devices::Device& device);

    kxsim::World mWorld;
    kxsim::Driver mKernel;
    kxsim::Driver mMidi; // loaded for the first model with a MIDI interface
    std::unique_ptr<kxsim::usb::Bus> mBus;
    std::unique_ptr<AsioModule> mAsio;
    std::string mError;
    std::vector<std::string> mAnnounced; // the interfaces the host process was told of
};

// The messages posted to the host process's windows, a few at a time.
void pumpMessages();

// "USB\VID_xxxx&PID_xxxx" of a model's device descriptor.
std::string hardwareIdOf(const kxsim::devices::Device& device);

} // namespace kzx8demo
