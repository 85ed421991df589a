// The library's exports: the COM entry points over the factory template, self-registration as
// an ASIO driver, and the version answers; also the settings key, the file version text and the
// library's entry, which gives back the window system's share at unload.
#include "asio/driver/asio_driver.h"
#include "asio/panel/ui_toolkit.h"

#include "platform/dll_export.h"
#include "shared/driver_name.h"
#include "shared/version.h"

#include <cstring>

namespace {

constexpr char kLibraryFile[] = "mekzx8_x86.dll";
constexpr char kAsioKey[] = "SOFTWARE\\ASIO";
constexpr char kThreadingModel[] = "Apartment";
constexpr size_t kPathBytes = 512;

// "{9F6B05A7-C551-41C8-BE8F-8A51F194A401}"
void classIdText(const GUID& id, char (&text)[40])
{
    formatToBuffer(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                   static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                   id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
}

LONG setText(HKEY root, const char* path, const char* name, const char* value)
{
    HKEY key = nullptr;
    LONG error = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    error = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(key);
    return error;
}

// The COM class with its in-process server, and the ASIO entry that names the class.
LONG registerDriver(const GUID& id, const char* file, const char* keyName, const char* description,
                    const char* threadingModel)
{
    char idText[40], classKey[64], serverKey[96], asioKey[kPathBytes], modulePath[kPathBytes];
    classIdText(id, idText);
    formatToBuffer(classKey, sizeof(classKey), "CLSID\\%s", idText);
    formatToBuffer(serverKey, sizeof(serverKey), "%s\\InprocServer32", classKey);
    formatToBuffer(asioKey, sizeof(asioKey), "%s\\%s", kAsioKey, keyName);
    if (!GetModuleFileNameA(GetModuleHandleA(file), modulePath, sizeof(modulePath)))
        return static_cast<LONG>(GetLastError());
    LONG error = setText(HKEY_CLASSES_ROOT, classKey, nullptr, description);
    if (error == ERROR_SUCCESS)
        error = setText(HKEY_CLASSES_ROOT, serverKey, nullptr, modulePath);
    if (error == ERROR_SUCCESS)
        error = setText(HKEY_CLASSES_ROOT, serverKey, "ThreadingModel", threadingModel);
    if (error == ERROR_SUCCESS)
        error = setText(HKEY_LOCAL_MACHINE, asioKey, "CLSID", idText);
    if (error == ERROR_SUCCESS)
        error = setText(HKEY_LOCAL_MACHINE, asioKey, "Description", description);
    return error;
}

LONG unregisterDriver(const GUID& id, const char*, const char* keyName)
{
    char idText[40], classKey[64], serverKey[96], asioKey[kPathBytes];
    classIdText(id, idText);
    formatToBuffer(classKey, sizeof(classKey), "CLSID\\%s", idText);
    formatToBuffer(serverKey, sizeof(serverKey), "%s\\InprocServer32", classKey);
    formatToBuffer(asioKey, sizeof(asioKey), "%s\\%s", kAsioKey, keyName);
    LONG error = RegDeleteKeyA(HKEY_CLASSES_ROOT, serverKey);
    if (error == ERROR_SUCCESS)
        error = RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey);
    // The entry goes with the settings that hosts left below it.
    if (error == ERROR_SUCCESS)
        error = RegDeleteTreeA(HKEY_LOCAL_MACHINE, asioKey);
    return error;
}

HRESULT reportFailure(const char* format, LONG result)
{
    char text[128];
    formatToBuffer(text, sizeof(text), format, static_cast<int>(result));
    MessageBoxA(nullptr, text, getDriverName(), MB_OK);
    return -1;
}

} // namespace

const KxFactoryTemplate kxFactoryTemplates[] = {
    {getDriverNameW(), &kDriverClassId, &KxAsioDriver::CreateInstance},
};
const int kxFactoryTemplateCount = 1;

const char* settingsKeyPath()
{
    static char path[kPathBytes];
    formatToBuffer(path, sizeof(path), "%s\\%s\\Settings", kAsioKey, getDriverName());
    return path;
}

namespace {

// The file version text of this load of the library.
struct FileVersion {
    char text[32] = {};
    bool read = false;
};

FileVersion& fileVersion()
{
    static FileVersion version;
    return version;
}

void readFileVersion(char (&text)[32])
{
    char path[kPathBytes];
    if (!GetModuleFileNameA(GetModuleHandleA(kLibraryFile), path, sizeof(path)))
        return;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return;
    auto* block = new uint8_t[size];
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoA(path, handle, size, block) &&
        VerQueryValueA(block, "\\", reinterpret_cast<LPVOID*>(&info), &length) && info &&
        length >= sizeof(VS_FIXEDFILEINFO))
        formatToBuffer(text, sizeof(text), "%d.%d.%d", int(info->dwFileVersionMS >> 16),
                       int(info->dwFileVersionMS & 0xFFFF), int(info->dwFileVersionLS >> 16));
    delete[] block;
}

} // namespace

// The major, minor and build numbers of the fixed file version, read once per load.
const char* fileVersionString()
{
    FileVersion& version = fileVersion();
    if (!version.read) {
        version.read = true;
        readFileVersion(version.text);
    }
    return version.text;
}

// A library freed while its process goes on gives back what it registered with the window
// system; at the end of the process (reserved set) the system takes everything itself and user32
// must not be called.
extern "C" KX_DLL_ENTRY BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && !reserved) {
        termUiClasses();
        fileVersion() = FileVersion{};
    }
    return TRUE;
}

extern "C" KX_DLL_EXPORT HRESULT STDMETHODCALLTYPE DllRegisterServer()
{
    AsioRegistry::createKey(kAsioKey);
    LONG result = registerDriver(kDriverClassId, kLibraryFile, getDriverName(), getDriverName(),
                                 kThreadingModel);
    if (result != ERROR_SUCCESS)
        return reportFailure("Register Server failed ! (%d)", result);
    return S_OK;
}

extern "C" KX_DLL_EXPORT HRESULT STDMETHODCALLTYPE DllUnregisterServer()
{
    LONG result = unregisterDriver(kDriverClassId, kLibraryFile, getDriverName());
    if (result != ERROR_SUCCESS)
        return reportFailure("Unregister Server failed ! (%d)", result);
    return S_OK;
}

extern "C" KX_DLL_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID classId, REFIID riid,
                                                                     void** object)
{
    return kxGetClassObject(classId, riid, object);
}

extern "C" KX_DLL_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow()
{
    return kxCanUnloadNow();
}

extern "C" KX_DLL_EXPORT int32_t tg_GetAsioDriverVersion()
{
    return static_cast<int32_t>(KX_DRIVER_VERSION);
}
