/*
 * Loads the ASIO driver's shared library, makes driver objects through its exported class factory
 * and keeps the text of the latest failure. A failed load leaves a null handle, which create() and
 * the destructor both test, so the object can be built and destroyed either way. The destructor
 * closes the library, so driver objects must be released before that.
 */
#include "demo/asio_module.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kzx8demo {

namespace {

// IClassFactory {00000001-0000-0000-C000-000000000046}.
constexpr GUID kClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using GetClassObject = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using LibraryEntry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

std::string modulePath()
{
    const char* folder = std::getenv("KX_MODULE_DIR");
    return std::string(folder ? folder : KZX8_DEMO_MODULE_DIR) + "/mekzx8_x86.so";
}

} // namespace

// As the Windows loader does, the library's entry hears of its load and of its unload.
AsioModule::AsioModule()
{
    std::string path = modulePath();
    mLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mLibrary)
        mError = "cannot load the ASIO driver " + path + ": " + dlerror();
    else
        callEntry(DLL_PROCESS_ATTACH);
}

AsioModule::~AsioModule()
{
    if (!mLibrary)
        return;
    // The entry is looked up through the open handle, so this call has to come before dlclose.
    callEntry(DLL_PROCESS_DETACH);
    dlclose(mLibrary);
}

void AsioModule::callEntry(DWORD reason)
{
    // A library without a DllMain export is accepted, and the call is skipped.
    if (auto entry = reinterpret_cast<LibraryEntry>(dlsym(mLibrary, "DllMain")))
        entry(GetModuleHandleA("mekzx8_x86.dll"), reason, nullptr);
}

IASIO* AsioModule::create()
{
    auto entry =
        mLibrary ? reinterpret_cast<GetClassObject>(dlsym(mLibrary, "DllGetClassObject")) : nullptr;
    if (!entry)
        return mError = "the ASIO driver has no DllGetClassObject", nullptr;
    IClassFactory* factory = nullptr;
    if (entry(kAsioDriverClass, kClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
        !factory)
        return mError = "the ASIO driver's class factory refused", nullptr;
    IASIO* driver = nullptr;
    HRESULT made =
        factory->CreateInstance(nullptr, kAsioDriverClass, reinterpret_cast<void**>(&driver));
    // Released before the result is looked at, so the failure path gives the factory back too.
    factory->Release();
    if (made != S_OK || !driver)
        return mError = "the ASIO driver's class factory made no driver", nullptr;
    return driver;
}

} // namespace kzx8demo
