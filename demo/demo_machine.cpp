/*
 * Puts together a simulated machine from the kernel driver, a USB bus and the ASIO library, and
 * plays Windows' part when devices come and go. plug() and unplug() change the bus, run virtual
 * time so that the drivers can react, and then call announce(), which broadcasts how the kernel
 * driver's interfaces differ from those last announced. Failures while building are kept in
 * mError, where one of the kernel driver hides one of the ASIO library.
 */
#include "demo/demo_machine.h"

#include "shared/control_interface.h"

#include "kxsim/win32.h"

#include <dbt.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kzx8demo {

namespace {

std::vector<std::string> kernelInterfaces(const kxsim::World& world)
{
    return world.deviceInterfaces(kxDeviceInterfaceGuid<GUID>());
}

void broadcast(uint32_t event, const std::vector<std::string>& interfaces)
{
    for (const std::string& name : interfaces)
        kxsim::win32::broadcastDeviceChange(event, kxsim::win32::deviceInstanceOf(name));
    // Messages that windows post in answer to the broadcast are dispatched here; with nothing
    // broadcast the queue is left alone.
    if (!interfaces.empty())
        pumpMessages();
}

} // namespace

// A device that keeps breaking keeps posting resets, and each reset waits a little: the loop
// takes a bounded number, as a host's message loop between its other work.
void pumpMessages()
{
    MSG message;
    for (int i = 0; i < 16 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessageA(&message);
}

std::string hardwareIdOf(const kxsim::devices::Device& device)
{
    char text[32];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", device.vendorId(),
                  device.productId());
    return text;
}

Machine::Machine(uint64_t seed) : mWorld(seed)
{
    // The keys are made before the driver loads, so its entry can already find them.
    mWorld.registry().createKey(kKernelServiceKey);
    mWorld.registry().createKey(std::string(kKernelServiceKey) + "\\Parameters\\MME");
    mKernel = mWorld.loadDriver("mekzx8_usb", kKernelServiceKey);
    if (!mKernel.loaded() || !NT_SUCCESS(mKernel.entryStatus()))
        mError = "the kernel driver did not load";
    mBus = std::make_unique<kxsim::usb::Bus>(mWorld);
    mAsio = std::make_unique<AsioModule>();
    if (mError.empty() && !mAsio->loaded())
        mError = mAsio->error();
}

void Machine::reloadAsio()
{
    // The old library is closed before the new load. Otherwise dlopen would hand back the copy
    // still in memory, with its static data as it was.
    mAsio.reset();
    mAsio = std::make_unique<AsioModule>();
}

// The host's objects are gone by now; the devices leave, then the libraries.
Machine::~Machine()
{
    // The devices leave while the drivers are still loaded, and the run of virtual time lets those
    // drivers work through the removal.
    mBus.reset();
    mWorld.runFor(100);
    mAsio.reset();
    if (mMidi.loaded())
        mMidi.unload();
    if (mKernel.loaded())
        mKernel.unload();
}

kxsim::usb::Port* Machine::plug(const std::string& model, double ppm)
{
    const kxsim::devices::DeviceRow* row = kxsim::devices::findDeviceRow(model);
    return row ? plug(*row, ppm) : nullptr;
}

kxsim::usb::Port* Machine::plug(const kxsim::devices::DeviceRow& row, double ppm)
{
    auto device = std::make_shared<kxsim::devices::Device>(row);
    device->clock().setPpm(ppm);
    return plug(std::move(device));
}

kxsim::usb::Port* Machine::plug(std::shared_ptr<kxsim::devices::Device> device)
{
    // Bound before the device is on the bus, so that the driver can be found when the device
    // appears.
    mWorld.pnp().bindDriver(hardwareIdOf(*device), mKernel);
    bindMidiChild(*device);
    kxsim::usb::Port& port = mBus->plug(device);
    mWorld.runFor(300);
    announce();
    mWorld.runFor(50);
    return &port;
}

// The MIDI port driver loads on the MIDI child that the kernel driver makes for the model's MIDI
// streaming interface.
void Machine::bindMidiChild(const kxsim::devices::Device& device)
{
    const kxsim::devices::MidiLoopSide& midi = device.row().midiLoop;
    if (!midi.any())
        return;
    // Loaded once and kept, so later models with MIDI share the same driver.
    if (!mMidi.loaded())
        mMidi = mWorld.loadDriver("mekzx8_midi");
    char suffix[8];
    // Interface 3 gives "&MI_03", which Windows appends to the device's hardware id for one
    // function of a composite device.
    std::snprintf(suffix, sizeof suffix, "&MI_%02X", midi.interfaceNumber);
    mWorld.pnp().bindDriver(hardwareIdOf(device) + suffix, mMidi);
}

void Machine::unplug(kxsim::usb::Port& port)
{
    mBus->unplug(port);
    // Time runs before announce(), so that the interfaces have gone from the list it compares.
    mWorld.runFor(100);
    announce();
    mWorld.runFor(50);
}

void Machine::announce()
{
    std::vector<std::string> now = kernelInterfaces(mWorld);
    auto missingFrom = [](const std::vector<std::string>& from,
                          const std::vector<std::string>& of) {
        std::vector<std::string> missing;
        for (const std::string& name : of)
            if (std::find(from.begin(), from.end(), name) == from.end())
                missing.push_back(name);
        return missing;
    };
    std::vector<std::string> gone = missingFrom(now, mAnnounced);
    std::vector<std::string> added = missingFrom(mAnnounced, now);
    // Stored before the broadcasts, which dispatch messages: a handler that led back here would
    // not report the same change twice. If A and B were known and B and C are there now, A is
    // removed and then C arrives.
    mAnnounced = now;
    broadcast(DBT_DEVICEREMOVECOMPLETE, gone);
    broadcast(DBT_DEVICEARRIVAL, added);
}

} // namespace kzx8demo
