// The Win32 layer of the simulated machine as tests see it: the process that Win32 callers act
// for, the window system's broadcasts and queues, and what the system shows to the user.
#pragma once

#include "kxsim/world.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kxsim::win32 {

// Every Win32 call of the machine acts for this process, made on first use.
KXSIM_API Process hostProcess();

// Whether IsWow64Process answers TRUE (a 32-bit process on 64-bit Windows); FALSE by default.
KXSIM_API void setWow64(bool wow64);

// The device instance that SetupAPI reports for the device behind an interface's name; stable
// for the life of the machine.
KXSIM_API uint32_t deviceInstanceOf(const std::string& interfaceName);

// What a port of a hub holds, as its device descriptor tells it.
struct HubPort {
    uint16_t idVendor;
    uint16_t idProduct;
    uint8_t deviceClass; // 9 for a hub
    uint16_t bcdUsb;
};

// A hub of the device tree above the simulated devices, with an interface of the hub class at
// `interfacePath` (which names its "VID_" and "&PID_") and its ports (port n at index n - 1).
// Answers its device instance.
KXSIM_API uint32_t addHub(const std::string& interfacePath, std::vector<HubPort> ports);
// The parent of a device node, as CM_Get_Parent answers it; nodes have none by default.
KXSIM_API void setParent(uint32_t devInst, uint32_t parent);

// Sends WM_DEVICECHANGE to every top-level window, as Windows broadcasts a device event, with a
// device-node record for `devInst`; answers each window's result in creation order.
KXSIM_API std::vector<intptr_t> broadcastDeviceChange(uint32_t event, uint32_t devInst);
// Dispatches the messages posted to windows of the calling thread; answers how many ran.
KXSIM_API int dispatchMessages();

// The texts of the message boxes shown so far ("caption: text"); each box answers IDOK.
KXSIM_API std::vector<std::string> messageBoxes();

// Another build of a kernel driver, as far as one request shows it: each successful
// DeviceIoControl with `code` passes its output buffer and the bytes returned through `rewrite`
// before the caller sees them. An empty function removes the hook; so does the machine's end.
KXSIM_API void rewriteAnswers(uint32_t code,
                              std::function<void(void* output, uint32_t returned)> rewrite);

// The fixed file version of the modules; without a call they have no version block.
KXSIM_API void setFileVersion(uint32_t versionMs, uint32_t versionLs);

} // namespace kxsim::win32
