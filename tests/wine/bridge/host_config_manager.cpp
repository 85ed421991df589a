// The configuration manager's two functions that the library loads at run time, answered by the
// server's device tree.
#include "tests/wine/bridge/host_bridge.h"
#include "tests/wine/bridge/host_link.h"

#include <cfgmgr32.h>

#include <cstring>

namespace bridge {

namespace {

CONFIGRET WINAPI deviceId(DEVINST instance, PSTR buffer, ULONG length, ULONG)
{
    if (!buffer || !length)
        return CR_INVALID_POINTER;
    Message answer = call(Op::DeviceId, Message().put<uint32_t>(instance).put<uint32_t>(length));
    auto result = answer.get<uint32_t>();
    std::string id = answer.getText();
    if (!answer.ok())
        return CR_FAILURE;
    size_t copied = id.size() < length ? id.size() : length - 1;
    std::memcpy(buffer, id.data(), copied);
    buffer[copied] = 0;
    return result;
}

CONFIGRET WINAPI parentOf(PDEVINST parent, DEVINST instance, ULONG)
{
    if (!parent)
        return CR_INVALID_POINTER;
    Message answer = call(Op::Parent, Message().put<uint32_t>(instance));
    auto result = answer.get<uint32_t>();
    *parent = answer.get<uint32_t>();
    return answer.ok() ? result : CR_FAILURE;
}

template <typename Function>
FARPROC entryOf(Function* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

// The configuration manager is loaded at run time: its two functions are swapped here.
FARPROC WINAPI configManagerEntry(HMODULE module, LPCSTR name)
{
    bool byName = reinterpret_cast<uintptr_t>(name) > 0xFFFF;
    if (byName && !std::strcmp(name, "CM_Get_Device_IDA"))
        return entryOf(&deviceId);
    if (byName && !std::strcmp(name, "CM_Get_Parent"))
        return entryOf(&parentOf);
    return GetProcAddress(module, name);
}

} // namespace bridge
