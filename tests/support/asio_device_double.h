// A stand-in for the kernel driver as the ASIO driver sees it: devices on a small bus, each with
// the control interface, answering the control requests from a record the test fills in, keeping
// what the ASIO driver registered, and waking its threads on demand.
#pragma once

#include "kxsim/win32.h"
#include "kxsim/world.h"

#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/device_info.h"
#include "shared/device_settings.h"
#include "shared/mixer_layout.h"
#include "shared/notifications.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace asiotest {

// What one device answers and what it saw.
struct DeviceDouble {
    // Answers.
    std::string vendor = "Kx Audio";
    std::string product = "Test Box";
    std::string deviceName = "Box 1";
    USBDeviceInfo info{};
    DeviceSettings settings{};
    uint32_t interfaceVersion = 2095300;
    uint32_t performanceMode = 4;
    bool failMap = false;
    bool failAttach = false;
    uint32_t notifyBits = 0;
    uint32_t notifyValue = 0;
    bool highSpeed = false;
    UacMixerLayout mixer{};        // answered to the get request; a set request replaces it
    uint32_t mixerResetAnswer = 0; // written into the answer of each set request

    // Seen.
    std::vector<uint32_t> requests;
    std::vector<StreamFormat> formatsSet;
    std::vector<UacMixerLayout> mixersSet;
    uint32_t clientId = 0;
    uint64_t attachedBlock = 0; // 0 while detached
    KeAPC_Request bufferSwitch{};
    KeAPC_Request notify{};
    uint32_t openFiles = 0;

    // The shared block's view in the host process: version word, padding, the input ring.
    uint8_t* view = nullptr;
    AudioSM& inputRing() { return *reinterpret_cast<AudioSM*>(view + 8); }
    AudioSMClient* clientBlock() { return reinterpret_cast<AudioSMClient*>(attachedBlock); }
    size_t count(uint32_t code) const;

    kxsim::Pnp::Device node = nullptr;
    std::string interfaceName;
};

// A USBDeviceInfo of one configuration: an output and an input streaming interface with a
// format for each (channels, bits) at the given rates.
USBDeviceInfo describeDevice(uint16_t vid, uint16_t pid, uint32_t outChannels, uint32_t inChannels,
                             uint32_t bits, std::vector<uint32_t> rates);

class AsioDeviceDouble {
public:
    explicit AsioDeviceDouble(kxsim::World& world);
    ~AsioDeviceDouble();

    // Plugs in a device; its interface is enabled once its stack has started.
    DeviceDouble& plug(const DeviceDouble& answers);
    void unplug(DeviceDouble& device);

    // Writes `frames` frames into the device's input ring and wakes its buffer-switch thread
    // (an APC, or its event under 32-bit emulation).
    void deliverInput(DeviceDouble& device, uint32_t frames, int32_t sample);
    // Sets notification bits and wakes the notify thread.
    void raiseNotification(DeviceDouble& device, uint32_t bits, uint32_t value);

    std::vector<DeviceDouble*> devices();

private:
    kxsim::World& mWorld;
    kxsim::Driver mBus;
    kxsim::Driver mFunction;
};

} // namespace asiotest
