// The clients of the faults scenario besides the ASIO hosts: a client process that attaches a
// block of its own, a client of the MME child, a hostile process, and MIDI through the MIDI port
// driver with the device's MIDI OUT looped back to its MIDI IN.
#pragma once

#include "kernel/frame/kx_mme_link.h"
#include "kxsim/dmusic.h"
#include "kxsim/world.h"
#include "sim/usb/usb_bus.h"

#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace faults {

// The MIDI streaming interface (number 3) that the scenario adds to the class model.
inline constexpr uint8_t kMidiOut = 0x03;
inline constexpr uint8_t kMidiIn = 0x83;
void addMidiInterface(std::vector<uint8_t>& configuration);
std::string midiChildId(const kxsim::devices::Device& device);

// A function driver that only passes requests down, for the MME child.
NTSTATUS NTAPI passThroughEntry(PDRIVER_OBJECT driver, PUNICODE_STRING);

// The enabled interfaces of the kernel driver.
std::vector<std::string> kernelInterfaces(kxsim::World& world);

// A process that reads the mixer state, sets random volumes and mutes in its groups, and
// writes it back, as the control panel does.
void changeMixer(kxsim::World& world, uint32_t seed);

// A process that opens the stream, attaches a block and writes nothing more: a host that
// hangs, until its process ends with the handle open.
class ClientProcess {
public:
    explicit ClientProcess(kxsim::World& world) : mWorld(world) {}
    void start();
    void die();

private:
    kxsim::World& mWorld;
    std::optional<kxsim::Process> mProcess;
};

// The outside audio driver's side of the MME link. Its callbacks come at raised IRQL.
class MmeClient {
public:
    void come(kxsim::World& world);
    void go(kxsim::World& world);
    // Asks the child for another rate; false when no client is connected.
    bool setRate(kxsim::World& world, uint32_t rate);

private:
    static void onNotify(void* context, ULONG code, KxMmeLink* link);
    static ULONG onQuery(void* context, ULONG code, ULONG argument);
    static void onService(void* context, KxMmeLink* link);
    NTSTATUS request(kxsim::World& world, ULONG code, KxMmeLink* record);

    KxMmeLink mRecord{};
    bool mConnected = false;
    std::atomic<long> mServices{0};
};

// A process that sends random requests to the control interface and writes random bytes over
// the shared block it maps and the client block it attaches. Its view is written only in its
// own rounds; forget() drops it before the device leaves.
class HostileClient {
public:
    explicit HostileClient(kxsim::World& world) : mWorld(world) {}
    void round(uint32_t seed);
    void forget();
    void leave();

private:
    HANDLE open(std::mt19937& random);
    void sendRequests(std::mt19937& random);
    void sendOne(std::mt19937& random, HANDLE handle);
    void scribble(std::mt19937& random);
    void scribbleOver(std::mt19937& random, uint8_t* bytes, size_t size, uint32_t writes);
    void closeHandles();
    kxsim::Process& process();

    kxsim::World& mWorld;
    std::optional<kxsim::Process> mProcess;
    std::vector<HANDLE> mHandles;
    uint8_t* mView = nullptr;
};

// MIDI from a render pin through the MIDI port driver and the MIDI child to the device, whose
// MIDI OUT is looped to its MIDI IN every millisecond, and back to a capture pin.
class MidiLoop {
public:
    void start(kxsim::World& world, kxsim::usb::Port& port);
    void stop(kxsim::World& world);
    void send(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> received() const;
    bool running() const { return mRender && mCapture; }

private:
    std::unique_ptr<kxsim::dmusic::Pin> mRender;
    std::unique_ptr<kxsim::dmusic::Pin> mCapture;
    kxsim::World::TickId mTick = 0;
};

} // namespace faults
