// The Win32 registry under HKEY_LOCAL_MACHINE, kept in the simulated machine's registry at
// "\REGISTRY\Machine". Texts of the ANSI functions are stored as UTF-16, as on Windows.
#include "sim/win32/kernel_bridge.h"

#include <windows.h>

#include "kxsim/world.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace kxwin;

namespace {

const char16_t kMachineRoot[] = u"\\REGISTRY\\Machine";
const char16_t kClassesRoot[] = u"\\REGISTRY\\Machine\\SOFTWARE\\Classes";

// An open key: its kernel path and the kernel's handle.
struct OpenKey {
    std::u16string path;
    void* kernelKey;
};

std::set<OpenKey*>& openKeys()
{
    static std::set<OpenKey*> keys;
    return keys;
}

// Windows always has the classes root; the simulated machine makes it on first use.
void ensureClassesRoot()
{
    for (const char16_t* level : {u"\\REGISTRY\\Machine\\SOFTWARE", kClassesRoot}) {
        void* kernelKey = nullptr;
        bool created = false;
        if (kernelCreateKey(level, KEY_ALL_ACCESS, &kernelKey, &created) >= 0)
            kernelCloseKey(kernelKey);
    }
}

// The kernel path of `key`, or false for a key that is neither predefined nor open.
bool pathOf(HKEY key, std::u16string& path)
{
    if (key == HKEY_CLASSES_ROOT)
        ensureClassesRoot();
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
        path = key == HKEY_LOCAL_MACHINE ? kMachineRoot : kClassesRoot;
        return true;
    }
    auto* open = reinterpret_cast<OpenKey*>(key);
    if (!openKeys().count(open))
        return false;
    path = open->path;
    return true;
}

OpenKey* openKeyOf(HKEY key)
{
    auto* open = reinterpret_cast<OpenKey*>(key);
    return openKeys().count(open) ? open : nullptr;
}

std::u16string widen(const char* text)
{
    std::u16string wide;
    for (; text && *text; ++text)
        wide.push_back(static_cast<unsigned char>(*text));
    return wide;
}

// The components of a subkey path: separators at either end and doubled ones are dropped.
std::vector<std::u16string> components(const char* subKey)
{
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : widen(subKey)) {
        if (c != u'\\') {
            part.push_back(c);
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

LONG errorFor(int32_t status)
{
    switch (status) {
    case kStatusSuccess:
        return ERROR_SUCCESS;
    case kStatusNameNotFound:
    case kStatusPathNotFound:
        return ERROR_FILE_NOT_FOUND;
    case kStatusAccessDenied:
    case kStatusCannotDelete:
        return ERROR_ACCESS_DENIED;
    case kStatusInvalidHandle:
        return ERROR_INVALID_HANDLE;
    case kStatusNoMemory:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return status >= 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    }
}

// A machine's end: keys left open are a finding; they are closed for the next machine.
void closeKeysLeftOpen()
{
    size_t left = openKeys().size();
    for (OpenKey* open : openKeys()) {
        kernelCloseKey(open->kernelKey);
        delete open;
    }
    openKeys().clear();
    if (left != 0)
        kxsim::detail::fault("win32: " + std::to_string(left) + " registry key(s) left open");
}

HKEY handOut(const std::u16string& path, void* kernelKey)
{
    static bool watching = false;
    if (!watching)
        kxsim::detail::atWorldEnd(closeKeysLeftOpen);
    watching = true;
    auto* open = new OpenKey{path, kernelKey};
    openKeys().insert(open);
    return reinterpret_cast<HKEY>(open);
}

bool isText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The stored form of a value: ANSI texts become UTF-16 (Latin-1 widening), others stay as given.
std::vector<uint8_t> storedForm(DWORD type, const BYTE* data, DWORD size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (!isText(type))
        return bytes;
    std::vector<uint8_t> wide;
    for (uint8_t c : bytes) {
        wide.push_back(c);
        wide.push_back(0);
    }
    return wide;
}

std::vector<uint8_t> ansiForm(DWORD type, const std::vector<uint8_t>& stored)
{
    if (!isText(type))
        return stored;
    std::vector<uint8_t> narrow;
    for (size_t i = 0; i + 1 < stored.size(); i += 2)
        narrow.push_back(stored[i + 1] ? '?' : stored[i]);
    return narrow;
}

} // namespace

// Creates each missing level of the path in turn, as Windows does.
extern "C" LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired,
                                       LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    std::u16string path;
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (!pathOf(key, path))
        return ERROR_INVALID_HANDLE;
    void* kernelKey = nullptr;
    bool created = false;
    std::vector<std::u16string> parts = components(subKey);
    if (parts.empty()) {
        LONG error = errorFor(kernelOpenKey(path, desired, &kernelKey));
        if (error == ERROR_SUCCESS)
            *result = handOut(path, kernelKey);
        if (error == ERROR_SUCCESS && disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return error;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        path += u"\\" + parts[i];
        if (kernelKey)
            kernelCloseKey(kernelKey);
        int32_t status = kernelCreateKey(path, desired, &kernelKey, &created);
        if (status < 0)
            return errorFor(status);
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = handOut(path, kernelKey);
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    std::u16string path;
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (!pathOf(key, path))
        return ERROR_INVALID_HANDLE;
    for (const std::u16string& part : components(subKey))
        path += u"\\" + part;
    void* kernelKey = nullptr;
    LONG error = errorFor(kernelOpenKey(path, desired, &kernelKey));
    if (error == ERROR_SUCCESS)
        *result = handOut(path, kernelKey);
    return error;
}

extern "C" LONG WINAPI RegCloseKey(HKEY key)
{
    OpenKey* open = openKeyOf(key);
    if (!open)
        return key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT ? ERROR_SUCCESS
                                                                     : ERROR_INVALID_HANDLE;
    openKeys().erase(open);
    kernelCloseKey(open->kernelKey);
    delete open;
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type,
                                      CONST BYTE* data, DWORD size)
{
    OpenKey* open = openKeyOf(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (!data && size != 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> stored = storedForm(type, data, data ? size : 0);
    return errorFor(kernelSetValue(open->kernelKey, widen(valueName), type, stored.data(),
                                   static_cast<uint32_t>(stored.size())));
}

// Without a buffer only the type and size are answered; a buffer too small gets
// ERROR_MORE_DATA and the size that would fit.
extern "C" LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type,
                                        LPBYTE data, LPDWORD size)
{
    OpenKey* open = openKeyOf(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    uint32_t storedType = REG_NONE;
    std::vector<uint8_t> stored;
    LONG error =
        errorFor(kernelQueryValue(open->kernelKey, widen(valueName), &storedType, &stored));
    if (error != ERROR_SUCCESS)
        return error;
    std::vector<uint8_t> bytes = ansiForm(storedType, stored);
    if (type)
        *type = storedType;
    if (!size)
        return ERROR_SUCCESS;
    DWORD room = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    if (bytes.size() > room)
        return ERROR_MORE_DATA;
    memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

// Like Windows, refuses a key that still has subkeys (the kernel answers that).
extern "C" LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    std::u16string path;
    if (!pathOf(key, path))
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> parts = components(subKey);
    if (parts.empty())
        return ERROR_INVALID_PARAMETER;
    for (const std::u16string& part : parts)
        path += u"\\" + part;
    void* kernelKey = nullptr;
    LONG error = errorFor(kernelOpenKey(path, DELETE, &kernelKey));
    if (error != ERROR_SUCCESS)
        return error;
    error = errorFor(kernelDeleteKey(kernelKey));
    kernelCloseKey(kernelKey);
    return error;
}

namespace {

// Depth first, each key after its subkeys; the first subkey left is taken until none is.
LONG deleteTreeAt(const std::u16string& path)
{
    void* kernelKey = nullptr;
    LONG error = errorFor(kernelOpenKey(path, KEY_ALL_ACCESS, &kernelKey));
    if (error != ERROR_SUCCESS)
        return error;
    std::u16string name;
    while (error == ERROR_SUCCESS && kernelSubkeyName(kernelKey, 0, &name) == kStatusSuccess)
        error = deleteTreeAt(path + u"\\" + name);
    if (error == ERROR_SUCCESS)
        error = errorFor(kernelDeleteKey(kernelKey));
    kernelCloseKey(kernelKey);
    return error;
}

} // namespace

// The key with everything below it.
extern "C" LONG WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    std::u16string path;
    if (!pathOf(key, path))
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> parts = components(subKey);
    if (parts.empty())
        return ERROR_INVALID_PARAMETER;
    for (const std::u16string& part : parts)
        path += u"\\" + part;
    return deleteTreeAt(path);
}
