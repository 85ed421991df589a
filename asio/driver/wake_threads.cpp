// The device's two threads that the kernel wakes: the notify thread (notification bits become
// messages to the device manager) and the buffer-switch thread (input is there: host buffer
// switches). The kernel wakes them by a user APC, or under 32-bit emulation by setting their
// wake event.
#include "asio/driver/asio_driver.h"
#include "asio/driver/win_device.h"

#include "shared/control_interface.h"

namespace {

constexpr DWORD kNotifyStartMs = 10000;
constexpr DWORD kBufferSwitchStartMs = 1000;
constexpr DWORD kJoinMs = 1000;
constexpr int kPassesPerWake = 3;

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, BOOL*);

template <typename Function>
Function entryAs(FARPROC entry)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

uint64_t widened(const void* pointer)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

} // namespace

bool isWow64()
{
    HMODULE kernel = GetModuleHandleA("kernel32");
    FARPROC entry = kernel ? GetProcAddress(kernel, "IsWow64Process") : nullptr;
    if (!entry)
        return false;
    BOOL wow64 = FALSE;
    if (!entryAs<IsWow64ProcessFunction>(entry)(GetCurrentProcess(), &wow64))
        return true;
    return wow64 != FALSE;
}

// The wake event is manual-reset outside 32-bit emulation, where it is set only to stop.
bool KxWinDevice::startThread(WakeThread& thread, LPTHREAD_START_ROUTINE main, DWORD startTimeoutMs)
{
    thread.started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread.wake = CreateEventA(nullptr, mWow64 ? FALSE : TRUE, FALSE, nullptr);
    thread.stop = false;
    thread.thread = CreateThread(nullptr, 0, main, this, 0, &thread.id);
    if (!thread.thread) {
        CloseHandle(thread.started);
        CloseHandle(thread.wake);
        thread.started = thread.wake = nullptr;
        return false;
    }
    WaitForSingleObject(thread.started, startTimeoutMs);
    CloseHandle(thread.started);
    thread.started = nullptr;
    return true;
}

uint32_t KxWinDevice::registerThread(HANDLE file, DWORD code, WakeThread& thread,
                                     KxApcRoutine routine)
{
    KeAPC_Request registration{};
    if (mWow64) {
        registration = {0, widened(thread.thread), widened(thread.wake)};
    } else {
        registration = {widened(this), widened(thread.thread),
                        widened(reinterpret_cast<const void*>(routine))};
    }
    return request(file, code, nullptr, 0, &registration, sizeof(registration)) ? 1 : 0;
}

// After a join that ran out the thread may still wait on the event closed here: its wait then
// fails, and a failed wait ends the thread (see wakeLoop).
void KxWinDevice::stopThread(HANDLE file, DWORD code, WakeThread& thread)
{
    KeAPC_Request unregister{};
    request(file, code, nullptr, 0, &unregister, sizeof(unregister));
    thread.stop = true;
    if (thread.wake)
        SetEvent(thread.wake);
    if (thread.thread) {
        WaitForSingleObject(thread.thread, kJoinMs);
        CloseHandle(thread.thread);
    }
    thread.thread = nullptr;
    if (thread.wake)
        CloseHandle(thread.wake);
    thread.wake = nullptr;
}

uint32_t KxWinDevice::startNotifyThread()
{
    if (!startThread(mNotify, notifyThreadMain, kNotifyStartMs))
        return 0;
    return registerThread(mMainHandle, KXIOCTL_REGISTER_APC_Notify, mNotify, notifyApc);
}

void KxWinDevice::stopNotifyThread()
{
    stopThread(mMainHandle, KXIOCTL_REGISTER_APC_Notify, mNotify);
}

// From the attach flag on, the kernel serves the block.
void KxWinDevice::startBufferSwitchThread()
{
    if (!startThread(mBufferSwitch, bufferSwitchThreadMain, kBufferSwitchStartMs))
        return;
    registerThread(mStreamHandle, KXIOCTL_REGISTER_APC_BS, mBufferSwitch, bufferSwitchApc);
    mRings.ownBlock().mAttached = 1;
    mStopwatch.lap();
}

void KxWinDevice::stopBufferSwitchThread()
{
    stopThread(mStreamHandle, KXIOCTL_REGISTER_APC_BS, mBufferSwitch);
}

// An APC ran: wait again. The event: stop, or under 32-bit emulation one wake's work. A wait
// that fails (its event closed after a join ran out) ends the thread too.
DWORD KxWinDevice::wakeLoop(KxWinDevice* device, WakeThread& thread, void (KxWinDevice::*work)())
{
    SetEvent(thread.started);
    HANDLE wake = thread.wake;
    for (;;) {
        DWORD result = WaitForSingleObjectEx(wake, INFINITE, TRUE);
        if (result == WAIT_IO_COMPLETION)
            continue;
        if (result != WAIT_OBJECT_0 || thread.stop || !device->mWow64)
            return 0;
        (device->*work)();
    }
}

DWORD WINAPI KxWinDevice::notifyThreadMain(LPVOID context)
{
    auto* device = static_cast<KxWinDevice*>(context);
    if (!device)
        return 0;
    return wakeLoop(device, device->mNotify, &KxWinDevice::onNotify);
}

DWORD WINAPI KxWinDevice::bufferSwitchThreadMain(LPVOID context)
{
    auto* device = static_cast<KxWinDevice*>(context);
    if (!device)
        return 0;
    OutputDebugStringA("Entering Thread...\n");
    wakeLoop(device, device->mBufferSwitch, &KxWinDevice::onBufferSwitch);
    OutputDebugStringA("Leaving Thread...\n");
    return 0;
}

void NTAPI KxWinDevice::bufferSwitchApc(void* context, void*, void*)
{
    if (context)
        static_cast<KxWinDevice*>(context)->onBufferSwitch();
}

void NTAPI KxWinDevice::notifyApc(void* context, void*, void*)
{
    OutputDebugStringA(" APC_notify \n");
    if (context)
        static_cast<KxWinDevice*>(context)->onNotify();
}

// Buffer-switch thread. The kernel writes the trigger time only while it is 0.
void KxWinDevice::onBufferSwitch()
{
    KxAsioDriver* driver = mDriver;
    if (!driver)
        return;
    AudioSMClient& block = mRings.ownBlock();
    uint64_t triggerTime = block.mTriggerTime;
    if (triggerTime != 0) {
        mStopwatch.elapsedSince(static_cast<int64_t>(triggerTime));
        block.mTriggerTime = 0;
    } else {
        OutputDebugStringA("ASIO m_cSharedMemory.mTriggerTime == 0\n");
    }
    auto trigger = static_cast<uint32_t>(block.mTriggerFrames);
    uint32_t frames = availableFrames();
    if (frames < trigger)
        return;
    driver->clockFilter().onWake(frames);
    for (int pass = 0; pass < kPassesPerWake && frames >= trigger; ++pass) {
        driver->processAvailableBuffers(frames);
        frames = availableFrames();
    }
    driver->clockFilter().correct();
}

// Notify thread. One action for each reading, the first that applies, only while attached.
void KxWinDevice::onNotify()
{
    if (mMainHandle == INVALID_HANDLE_VALUE)
        return;
    TgIOCTL code{sizeof(TgIOCTL), TGIOCTL_GET_NOTIFICATION_CODE, 0, 0, 0};
    if (!request(mMainHandle, KXIOCTL_GENERIC_REQUEST, nullptr, 0, &code, sizeof(code)))
        return;
    auto bits = static_cast<uint32_t>(code.mResult);
    auto value = static_cast<uint32_t>(code.mResult >> 32);
    if (!mAttached)
        return;
    auto self = reinterpret_cast<LPARAM>(this);
    if (bits & KXNOTIFY_STREAM_BROKEN) {
        PostMessageA(mManagerWindow, WM_KX_RESET_DEVICE, 0, self);
    } else if (bits & KXNOTIFY_PERFORMANCE_MODE) {
        setStreaming(nullptr, nullptr);
        PostMessageA(mManagerWindow, WM_KX_RESET_DEVICE, 0, self);
    } else if ((bits & KXNOTIFY_STREAM_STARTED) && value != mFormat.Frequency) {
        PostMessageA(mManagerWindow, WM_KX_RATE_CHANGED, value, self);
    }
}
