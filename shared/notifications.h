// What the kernel driver tells its clients, and how a client registers the threads that it wakes.
// Byte-exact between the 64-bit kernel driver and the 32-bit ASIO driver.
#pragma once

#include <cstddef>
#include <cstdint>

// Bits are OR-ed into an open's word; the value is replaced by that of the last notification.
// Reading returns both and clears them.
inline constexpr uint32_t KXNOTIFY_STREAM_STARTED = 0x1;    // value: the sample rate
inline constexpr uint32_t KXNOTIFY_STREAM_BROKEN = 0x2;     // value: 0
inline constexpr uint32_t KXNOTIFY_SWITCHES_CHANGED = 0x4;  // value: 0
inline constexpr uint32_t KXNOTIFY_PERFORMANCE_MODE = 0x8;  // value: the mode, 1 to 6
inline constexpr uint32_t KXNOTIFY_SETTINGS_CHANGED = 0x10; // value: 0 or the changed setting
inline constexpr uint32_t KXNOTIFY_OPEN_CPL = 0x1000;       // value: 0

// The answer of KXIOCTL_GET_NOTIFICATION.
struct KxNotification {
    uint32_t mBits;
    uint32_t mValue;
};
static_assert(sizeof(KxNotification) == 8 && offsetof(KxNotification, mValue) == 4);

// The record of KXIOCTL_REGISTER_APC_BS and KXIOCTL_REGISTER_APC_Notify. Handles and the routine
// are 64 bits wide on both sides. Context, thread and routine all non-zero: a user-mode APC.
// Context 0 with thread and event non-zero: the event is set (the client runs under 32-bit
// emulation). Anything else unregisters.
struct KeAPC_Request {
    uint64_t mContext;
    uint64_t mThreadHandle;
    uint64_t mRoutineOrEvent; // the user routine, or the event handle of the threaded form
};
static_assert(sizeof(KeAPC_Request) == 24);
static_assert(offsetof(KeAPC_Request, mThreadHandle) == 8);
static_assert(offsetof(KeAPC_Request, mRoutineOrEvent) == 16);
