// The kernel services that the Win32 layer is built on, in plain C++ types, so that its own files
// include <windows.h> and never the kernel headers beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxwin {

// Registry, on absolute kernel paths ("\REGISTRY\Machine\..."). Answers are NT statuses.
int32_t kernelCreateKey(const std::u16string& path, uint32_t access, void** key, bool* created);
int32_t kernelOpenKey(const std::u16string& path, uint32_t access, void** key);
void kernelCloseKey(void* key);
int32_t kernelSetValue(void* key, const std::u16string& name, uint32_t type, const void* data,
                       uint32_t size);
// The whole value: its type and its bytes.
int32_t kernelQueryValue(void* key, const std::u16string& name, uint32_t* type,
                         std::vector<uint8_t>* data);
int32_t kernelDeleteKey(void* key);
// The name of subkey `index`; STATUS_NO_MORE_ENTRIES past the last one.
int32_t kernelSubkeyName(void* key, uint32_t index, std::u16string* name);

// Events for the waitable objects of the Win32 layer.
struct KernelEvent;
KernelEvent* kernelCreateEvent(bool manualReset, bool signalled);
void kernelDeleteEvent(KernelEvent* event);
void kernelSetEvent(KernelEvent* event);
void kernelResetEvent(KernelEvent* event);
enum class WaitOutcome { kSignalled, kTimeout, kFailed, kUserApc };
// `timeoutMs` of 0xFFFFFFFF waits without limit.
WaitOutcome kernelWait(KernelEvent* event, uint32_t timeoutMs);
void kernelSleep(uint32_t ms);
// The same on an event of the simulated process (a KEVENT); an alertable wait of a user thread
// runs its user APCs and answers kUserApc when some ran.
void kernelSetEventObject(void* event);
void kernelResetEventObject(void* event);
WaitOutcome kernelWaitObject(void* event, uint32_t timeoutMs, bool alertable);

// A thread of the simulated machine running `entry(context)`; false when none could be made.
// `threadId` receives its id.
bool kernelStartThread(void (*entry)(void*), void* context, uint32_t* threadId);
uint32_t kernelCurrentThreadId();

int64_t kernelPerformanceCounter(int64_t* frequency);
// Since the machine started, in 100 ns units.
uint64_t kernelInterruptTime();
void kernelDebugPrint(const char* text);

// NT status values that the Win32 layer tells apart.
inline constexpr int32_t kStatusSuccess = 0;
inline constexpr int32_t kStatusBufferOverflow = static_cast<int32_t>(0x80000005);
inline constexpr int32_t kStatusAccessDenied = static_cast<int32_t>(0xC0000022);
inline constexpr int32_t kStatusBufferTooSmall = static_cast<int32_t>(0xC0000023);
inline constexpr int32_t kStatusNameNotFound = static_cast<int32_t>(0xC0000034);
inline constexpr int32_t kStatusPathNotFound = static_cast<int32_t>(0xC000003A);
inline constexpr int32_t kStatusCannotDelete = static_cast<int32_t>(0xC0000121);
inline constexpr int32_t kStatusInvalidHandle = static_cast<int32_t>(0xC0000008);
inline constexpr int32_t kStatusNoMemory = static_cast<int32_t>(0xC000009A);

} // namespace kxwin
