// The process of the Win32 layer and its settings, made afresh for each machine.
#include "sim/win32/host_process.h"

#include "sim/win32/handles.h"

#include <optional>

namespace kxwin {

namespace {

std::optional<kxsim::Process>& hostSlot()
{
    static std::optional<kxsim::Process> process;
    return process;
}

bool& wow64()
{
    static bool value = false;
    return value;
}

} // namespace

kxsim::Process& host()
{
    watchMachineEnd();
    if (!hostSlot())
        hostSlot().emplace(kxsim::World::current().createProcess("host"));
    return *hostSlot();
}

void resetHostState()
{
    hostSlot().reset();
    wow64() = false;
    forgetDeviceInstances();
    forgetWindows();
    forgetModules();
    forgetHubs();
    forgetAnswerRewrites();
}

} // namespace kxwin

namespace kxsim::win32 {

Process hostProcess()
{
    return kxwin::host();
}

void setWow64(bool value)
{
    kxwin::wow64() = value;
}

} // namespace kxsim::win32

using namespace kxwin;

extern "C" DWORD WINAPI GetCurrentProcessId(void)
{
    return host().id();
}

// The pseudo handle of the calling process.
extern "C" HANDLE WINAPI GetCurrentProcess(void)
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

namespace {

BOOL WINAPI isWow64Process(HANDLE process, BOOL* result)
{
    if (process != GetCurrentProcess() || !result) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *result = wow64() ? TRUE : FALSE;
    return TRUE;
}

} // namespace

namespace kxwin {
FARPROC wow64Entry()
{
    return kxEntryOf(&isWow64Process);
}
} // namespace kxwin
