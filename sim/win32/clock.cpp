// The performance counter, the multimedia timer and the debug output of user mode.
#include "sim/win32/kernel_bridge.h"

#include <windows.h>

using namespace kxwin;

namespace {

// Resolutions the multimedia timer offers, in milliseconds.
constexpr UINT kFinestPeriod = 1;
constexpr UINT kCoarsestPeriod = 1000000;

} // namespace

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    if (!counter)
        return FALSE;
    counter->QuadPart = kernelPerformanceCounter(nullptr);
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    int64_t perSecond = 0;
    kernelPerformanceCounter(&perSecond);
    frequency->QuadPart = perSecond;
    return TRUE;
}

// Milliseconds since the machine started, wrapping at 2^32 as on Windows.
extern "C" DWORD WINAPI timeGetTime(void)
{
    return static_cast<DWORD>(kernelInterruptTime() / 10000);
}

extern "C" MMRESULT WINAPI timeBeginPeriod(UINT period)
{
    return period >= kFinestPeriod && period <= kCoarsestPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

extern "C" MMRESULT WINAPI timeEndPeriod(UINT period)
{
    return timeBeginPeriod(period);
}

extern "C" void WINAPI OutputDebugStringA(LPCSTR text)
{
    if (text)
        kernelDebugPrint(text);
}
