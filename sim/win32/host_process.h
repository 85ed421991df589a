// The simulated process that every Win32 call acts for, and the state of the Win32 layer that
// lasts as long as one machine.
#pragma once

#include <windows.h>

#include "kxsim/win32.h"

#include <string>
#include <vector>

namespace kxwin {

// A function of any type as the untyped entry that GetProcAddress answers.
template <typename Function>
inline FARPROC kxEntryOf(Function* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

kxsim::Process& host();

// Called at the end of a machine, after the handle check, to start the next one afresh.
void resetHostState();

// Parts of that state, kept by their own files.
void forgetDeviceInstances();
void forgetWindows();
void forgetModules();
void forgetHubs();
void forgetAnswerRewrites();

// The hubs of the device tree (hubs.cpp).
inline constexpr GUID kHubInterfaceClass = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
std::vector<std::string> hubInterfaces();
bool hubByInstanceId(const std::string& id, uint32_t& devInst);
std::vector<std::string> hubInterfacesOf(uint32_t devInst);
std::string deviceIdOf(uint32_t devInst);
bool parentOf(uint32_t devInst, uint32_t& parent);
// A handle to the hub whose interface is `path`; null when there is none.
HANDLE openHub(const std::string& path);
// Answers a request on a hub's handle; `handled` is false for any other handle.
bool hubRequest(HANDLE file, DWORD code, const void* input, DWORD inputSize, void* output,
                DWORD outputSize, DWORD& returned, bool& handled);
FARPROC wow64Entry();

} // namespace kxwin
