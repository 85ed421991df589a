#include "sim/win32/handles.h"

#include "sim/win32/host_process.h"
#include "sim/win32/kernel_bridge.h"

#include "kxsim/world.h"

#include <map>
#include <string>

namespace kxwin {

namespace {

// One simulated thread runs at a time and these tables are never held across a platform call,
// so they need no lock.
std::map<uintptr_t, std::shared_ptr<Win32Object>>& handleTable()
{
    static std::map<uintptr_t, std::shared_ptr<Win32Object>> table;
    return table;
}

std::map<uint32_t, DWORD>& lastErrors()
{
    static std::map<uint32_t, DWORD> errors;
    return errors;
}

// Handle values look like Windows ones: multiples of 4, never 0 or -1. The layer's own handles
// lie far above those of the simulated process.
constexpr uintptr_t kFirstHandle = 0x10000000;

// A machine's end: the handles its user mode left open are a finding, and the tables start empty
// for the next machine.
void atMachineEnd()
{
    size_t left = handleTable().size();
    handleTable().clear();
    lastErrors().clear();
    resetHostState();
    if (left != 0)
        kxsim::detail::fault("win32: " + std::to_string(left) + " handle(s) left open");
}

} // namespace

void watchMachineEnd()
{
    static bool watching = false;
    if (!watching)
        kxsim::detail::atWorldEnd(atMachineEnd);
    watching = true;
}

HANDLE insertHandle(std::shared_ptr<Win32Object> object)
{
    watchMachineEnd();
    static uintptr_t next = kFirstHandle;
    uintptr_t value = next;
    next += 4;
    handleTable()[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

void insertProcessHandle(HANDLE handle, std::shared_ptr<Win32Object> object)
{
    watchMachineEnd();
    handleTable()[reinterpret_cast<uintptr_t>(handle)] = std::move(object);
}

std::shared_ptr<Win32Object> lookupHandle(HANDLE handle)
{
    auto found = handleTable().find(reinterpret_cast<uintptr_t>(handle));
    return found == handleTable().end() ? nullptr : found->second;
}

bool removeHandle(HANDLE handle)
{
    return handleTable().erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

} // namespace kxwin

using namespace kxwin;

extern "C" DWORD WINAPI GetLastError(void)
{
    uint32_t thread = kernelCurrentThreadId();
    auto found = lastErrors().find(thread);
    return found == lastErrors().end() ? ERROR_SUCCESS : found->second;
}

extern "C" void WINAPI SetLastError(DWORD error)
{
    lastErrors()[kernelCurrentThreadId()] = error;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE object)
{
    std::shared_ptr<Win32Object> target = lookupHandle(object);
    if (target && removeHandle(object)) {
        target->closed(object);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    std::shared_ptr<Win32Object> target = lookupHandle(object);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return target->wait(milliseconds);
}

extern "C" DWORD WINAPI WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL alertable)
{
    std::shared_ptr<Win32Object> target = lookupHandle(object);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return alertable ? target->waitAlertable(milliseconds) : target->wait(milliseconds);
}
