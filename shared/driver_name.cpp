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

namespace {

char gDriverName[KX_DRIVER_NAME_BYTES];
wchar_t gDriverNameW[KX_DRIVER_NAME_BYTES];
bool gDriverNameMade = false;

// Plain byte loops: this file is built into drivers that carry no C library.
bool allBytesAre(const char* bytes, uint32_t count, char value)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != value)
            return false;
    }
    return true;
}

void copyBytes(char* destination, const volatile char* source, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = source[i];
}

} // namespace

void kxMakeDriverName(const volatile KxDriverNameSlot& slot, char (&name)[KX_DRIVER_NAME_BYTES],
                      wchar_t (&wide)[KX_DRIVER_NAME_BYTES])
{
    copyBytes(name, slot.mName, KX_DRIVER_NAME_BYTES);
    name[KX_DRIVER_NAME_BYTES - 1] = 0;
    if (allBytesAre(name, KX_DRIVER_NAME_BYTES - 1, KX_DRIVER_NAME_UNSET)) {
        for (uint32_t i = 0; i < KX_DRIVER_NAME_BYTES; ++i)
            name[i] = i < sizeof(KX_DEFAULT_DRIVER_NAME) ? KX_DEFAULT_DRIVER_NAME[i] : 0;
    }
    for (uint32_t i = 0; i < KX_DRIVER_NAME_BYTES; ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
}

const char* getDriverName()
{
    if (!gDriverNameMade) {
        kxMakeDriverName(kxDriverNameSlot, gDriverName, gDriverNameW);
        gDriverNameMade = true;
    }
    return gDriverName;
}

const wchar_t* getDriverNameW()
{
    getDriverName();
    return gDriverNameW;
}
