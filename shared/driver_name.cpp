#include "shared/driver_name.h"

namespace {

constexpr KxDriverNameSlot unsetDriverNameSlot()
{
    KxDriverNameSlot slot{};
    for (uint32_t i = 0; i < KX_DRIVER_NAME_MARKER_BYTES; ++i) {
        slot.mStart[i] = KX_DRIVER_NAME_START_MARKER[i];
        slot.mStop[i] = KX_DRIVER_NAME_STOP_MARKER[i];
    }
    for (char& c : slot.mName)
        c = KX_DRIVER_NAME_UNSET;
    return slot;
}

} // namespace

// Constant-initialised: nothing runs static constructors in a driver.
constinit volatile KxDriverNameSlot kxDriverNameSlot = unsetDriverNameSlot();
