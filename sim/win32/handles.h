// The handle table of the Win32 layer and the per-thread last error.
#pragma once

#include <windows.h>

#include <memory>

namespace kxwin {

// A waitable object behind a handle. Several handles may share one object.
class Win32Object {
public:
    virtual ~Win32Object() = default;
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED, as WaitForSingleObject answers.
    virtual DWORD wait(DWORD timeoutMs) = 0;
    // Waits that may run the thread's user APCs answer WAIT_IO_COMPLETION when some ran.
    virtual DWORD waitAlertable(DWORD timeoutMs) { return wait(timeoutMs); }
    // Called once when the last handle to the object is closed.
    virtual void closed(HANDLE) {}
};

HANDLE insertHandle(std::shared_ptr<Win32Object> object);
// A handle whose value the simulated process gave (a thread, an event, a file): the kernel sees
// the same value in requests.
void insertProcessHandle(HANDLE handle, std::shared_ptr<Win32Object> object);
// Null for a handle that is not open.
std::shared_ptr<Win32Object> lookupHandle(HANDLE handle);
bool removeHandle(HANDLE handle);

// Makes sure the end of each machine checks what user mode left open.
void watchMachineEnd();

} // namespace kxwin
