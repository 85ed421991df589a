// Modules as far as the user-mode driver looks at them: its own library and kernel32 by name,
// the configuration manager loaded at run time, and the file version block of the library.
#include <cfgmgr32.h>

#include "sim/win32/host_process.h"

#include <cstring>
#include <string>
#include <vector>

namespace kxwin {

namespace {

// Module handles are the addresses of these names.
struct Module {
    const char* name;
    const char* path;
};
constexpr Module kModules[] = {
    {"mekzx8_x86.dll", "C:\\Windows\\SysWOW64\\mekzx8_x86.dll"},
    {"kernel32", "C:\\Windows\\SysWOW64\\kernel32.dll"},
    {"cfgmgr32.dll", "C:\\Windows\\SysWOW64\\cfgmgr32.dll"},
};
constexpr size_t kLibraryModule = 0, kKernelModule = 1, kConfigManagerModule = 2;

struct VersionState {
    bool present = false;
    uint32_t ms = 0;
    uint32_t ls = 0;
};

VersionState& version()
{
    static VersionState state;
    return state;
}

HMODULE handleOf(size_t index)
{
    return reinterpret_cast<HMODULE>(const_cast<Module*>(&kModules[index]));
}

const Module* moduleOf(HMODULE module)
{
    for (const Module& known : kModules)
        if (reinterpret_cast<HMODULE>(const_cast<Module*>(&known)) == module)
            return &known;
    return nullptr;
}

bool sameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20))
            return false;
    return *a == *b;
}

// Without a parent given by a test, a device node hangs directly off a root hub.
CONFIGRET WINAPI cmGetParent(PDEVINST parent, DEVINST instance, ULONG)
{
    uint32_t found = 0;
    if (parent)
        *parent = 0;
    if (!parent || !parentOf(instance, found))
        return CR_NO_SUCH_DEVNODE;
    *parent = found;
    return CR_SUCCESS;
}

CONFIGRET WINAPI cmGetDeviceId(DEVINST instance, PSTR buffer, ULONG length, ULONG)
{
    std::string id = deviceIdOf(instance);
    if (!buffer || length < id.size() + 1)
        return CR_BUFFER_SMALL;
    std::memcpy(buffer, id.c_str(), id.size() + 1);
    return CR_SUCCESS;
}

} // namespace

void forgetModules()
{
    version() = VersionState{};
}

} // namespace kxwin

namespace kxsim::win32 {

void setFileVersion(uint32_t versionMs, uint32_t versionLs)
{
    kxwin::version() = kxwin::VersionState{true, versionMs, versionLs};
}

} // namespace kxsim::win32

using namespace kxwin;

// Without a name: the program, which is the library here.
extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    for (size_t i = 0; i < kConfigManagerModule; ++i)
        if (!name || sameName(name, kModules[i].name))
            return handleOf(i);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    if (name && sameName(name, kModules[kConfigManagerModule].name))
        return handleOf(kConfigManagerModule);
    return GetModuleHandleA(name ? name : "");
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE module)
{
    return moduleOf(module) ? TRUE : FALSE;
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name)
{
    FARPROC entry = nullptr;
    if (module == handleOf(kKernelModule) && name && !std::strcmp(name, "IsWow64Process"))
        entry = wow64Entry();
    if (module == handleOf(kConfigManagerModule) && name) {
        if (!std::strcmp(name, "CM_Get_Parent"))
            entry = kxEntryOf(&cmGetParent);
        if (!std::strcmp(name, "CM_Get_Device_IDA"))
            entry = kxEntryOf(&cmGetDeviceId);
    }
    if (!entry)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return entry;
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size)
{
    const Module* known = moduleOf(module ? module : handleOf(kLibraryModule));
    if (!known || !name || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = std::strlen(known->path);
    size_t copied = length < size ? length : size - 1;
    std::memcpy(name, known->path, copied);
    name[copied] = 0;
    return static_cast<DWORD>(copied);
}

// The block is the fixed file information alone.
extern "C" DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR name, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    if (!name || !version().present) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return sizeof(VS_FIXEDFILEINFO);
}

extern "C" BOOL WINAPI GetFileVersionInfoA(LPCSTR name, DWORD, DWORD size, LPVOID data)
{
    if (!name || !data || !version().present || size < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    VS_FIXEDFILEINFO info{};
    info.dwSignature = 0xFEEF04BD;
    info.dwStrucVersion = 0x10000;
    info.dwFileVersionMS = info.dwProductVersionMS = version().ms;
    info.dwFileVersionLS = info.dwProductVersionLS = version().ls;
    std::memcpy(data, &info, sizeof(info));
    return TRUE;
}

extern "C" BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length)
{
    if (!block || !subBlock || std::strcmp(subBlock, "\\") != 0 || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *buffer = const_cast<LPVOID>(block);
    if (length)
        *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
