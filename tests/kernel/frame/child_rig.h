// A machine with the kernel driver and small stand-ins for the drivers that load on its two
// children: a pass-through function driver on each child, an audio client that speaks the MME
// link, and a MIDI client that speaks the MIDI link. Requests go straight to the child's device
// object, as the stand-in's own requests would after it passed them down.
#pragma once

#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "kxsim/world.h"
#include "shared/midi_link.h"
#include "sim/devices/device_model.h"
#include "sim/devices/model_rows.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/child_stand_in.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr char kChildRigService[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";
inline constexpr char kClassModelId[] = "USB\\VID_0A4A&PID_AA03";
// The class model with a MIDI streaming interface (number 3) after its audio interfaces, whose
// MIDI OUT endpoint loops back to its MIDI IN endpoint.
inline constexpr char kMidiChildId[] = "USB\\VID_0A4A&PID_AA03&MI_03";
inline constexpr UCHAR kRigMidiOut = kxsim::devices::kClassMidiOutEndpoint;
inline constexpr UCHAR kRigMidiIn = kxsim::devices::kClassMidiInEndpoint;

// A Plug and Play or power request, as the managers send them.
NTSTATUS sendPnp(PDEVICE_OBJECT target, UCHAR minor, void (*fill)(PIO_STACK_LOCATION) = nullptr,
                 ULONG_PTR* information = nullptr);
NTSTATUS sendPower(PDEVICE_OBJECT target, DEVICE_POWER_STATE state);

// The outside audio driver's side of the MME link: it records what it is told and asked.
struct MmeTestClient {
    KxMmeLink record{};
    std::vector<ULONG> notifications;
    std::vector<AudioSMClient*> blocks; // the block address of each notification
    int services = 0;
    ULONG resumeAnswer = 0;
    ULONG settingsQueries = 0;

    // A connect record with this client's callbacks and the given version.
    void prepare(ULONG version);
    static void onNotify(void* context, ULONG code, KxMmeLink* link);
    static ULONG onQuery(void* context, ULONG code, ULONG argument);
    static void onService(void* context, KxMmeLink* link);
};

// The MIDI driver's side of the MIDI link: records notifications and detaches on removal.
struct MidiTestClient {
    KxMidiLink record{};
    std::vector<uint32_t> notifications;
    bool detachOnRemove = true;

    void prepare();
    uint64_t call(uint32_t code, uint32_t argument, void* pointer);
    static void onNotify(void* context, uint32_t code, uint64_t argument);
};

class ChildRig {
public:
    // With the MIDI port driver, the MIDI child gets it in place of the pass-through driver.
    ChildRig(uint64_t seed, bool withMidi, bool midiPortDriver = false);
    ~ChildRig();

    // Another device in place of the class model, with the hardware ids of it and its MIDI child.
    void useRow(const kxsim::devices::DeviceRow& other, const std::string& hardwareId,
                const std::string& childId);
    kxsim::usb::Port& plug();
    // The client connects and attaches on the MME child, which starts the stream.
    void streamAudio(MmeTestClient& mme);
    KxKernelDevice* kernel();
    PDEVICE_OBJECT mmeChild();
    PDEVICE_OBJECT midiChild();
    KxSubDeviceExtension* extensionOf(PDEVICE_OBJECT child) const;

    kxsim::World world;
    kxsim::Driver driver;
    kxsim::Driver passThrough;
    kxsim::Driver midiDriver;
    kxsim::devices::DeviceRow row; // outlives the bus, whose devices refer to it
    std::string midiChildId = kMidiChildId;
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port* port = nullptr;
};
