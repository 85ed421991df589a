// The simulated process that every Win32 call acts for, and the state of the Win32 layer that
// lasts as long as one machine.
#pragma once

#include <windows.h>

#include "kxsim/win32.h"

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
FARPROC wow64Entry();

} // namespace kxwin
