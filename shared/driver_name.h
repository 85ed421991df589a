// The driver-name slot: a name field between two markers that every built driver file carries
// whole in its writable data, so that the name bytes can be found by the start marker and
// replaced in the file. The kernel driver and the ASIO driver read it the same way.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t KX_DRIVER_NAME_MARKER_BYTES = 18;
inline constexpr uint32_t KX_DRIVER_NAME_BYTES = 32;
inline constexpr char KX_DRIVER_NAME_START_MARKER[] = "#$TGASIONAMESTRT$#";
inline constexpr char KX_DRIVER_NAME_STOP_MARKER[] = "#$TGASIONAMESTOP$#";
// As built every name byte is this; a name of nothing else means the default name.
inline constexpr char KX_DRIVER_NAME_UNSET = '-';
inline constexpr char KX_DEFAULT_DRIVER_NAME[] = "KZX-8 USB ASIO driver";

static_assert(sizeof(KX_DRIVER_NAME_START_MARKER) == KX_DRIVER_NAME_MARKER_BYTES + 1);
static_assert(sizeof(KX_DRIVER_NAME_STOP_MARKER) == KX_DRIVER_NAME_MARKER_BYTES + 1);
static_assert(sizeof(KX_DEFAULT_DRIVER_NAME) <= KX_DRIVER_NAME_BYTES);

// No terminating zeros: the markers and the name are stored as they stand.
struct KxDriverNameSlot {
    char mStart[KX_DRIVER_NAME_MARKER_BYTES];
    char mName[KX_DRIVER_NAME_BYTES];
    char mStop[KX_DRIVER_NAME_MARKER_BYTES];
};
static_assert(sizeof(KxDriverNameSlot) == 68);
static_assert(offsetof(KxDriverNameSlot, mName) == 18 && offsetof(KxDriverNameSlot, mStop) == 50);

// Each deliverable's own slot, in writable data (volatile, so that the compiler keeps the bytes
// and never folds the name into its uses).
extern volatile KxDriverNameSlot kxDriverNameSlot;

// The 8-bit name (at most 31 characters, zero-terminated) and its 16-bit copy, made on the first
// call from the slot: a name of dashes only gives the default name.
const char* getDriverName();
// The two copies from a slot's name bytes; getDriverName makes them once from the built slot.
void kxMakeDriverName(const volatile KxDriverNameSlot& slot, char (&name)[KX_DRIVER_NAME_BYTES],
                      wchar_t (&wide)[KX_DRIVER_NAME_BYTES]);
const wchar_t* getDriverNameW();
