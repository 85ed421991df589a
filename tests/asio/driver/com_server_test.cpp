// The library as a COM server: its factory, its counts, registration and the version export.
#include "asio/driver/asio_driver.h"

#include "kxsim/win32.h"
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <string>

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID, REFIID, void**);
extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNow();
extern "C" HRESULT STDMETHODCALLTYPE DllRegisterServer();
extern "C" HRESULT STDMETHODCALLTYPE DllUnregisterServer();
extern "C" int32_t tg_GetAsioDriverVersion();

namespace {

constexpr char kClassKey[] =
    "\\REGISTRY\\Machine\\SOFTWARE\\Classes\\CLSID\\{9F6B05A7-C551-41C8-BE8F-8A51F194A401}";
constexpr char kAsioKey[] = "\\REGISTRY\\Machine\\SOFTWARE\\ASIO\\KZX-8 USB ASIO driver";

TEST(ComServer, TheFactoryMakesDriversThatAnswerTheirInterfaceForTheClassId)
{
    kxsim::World world;
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        DllGetClassObject(kDriverClassId, kIidClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    void* none = nullptr;
    EXPECT_EQ(DllGetClassObject(kIidUnknown, kIidClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    // Refused before the outer unknown is looked at.
    auto* outer = reinterpret_cast<IUnknown*>(&none);
    EXPECT_EQ(factory->CreateInstance(outer, kDriverClassId, &none), CLASS_E_NOAGGREGATION);
    IASIO* driver = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kDriverClassId, reinterpret_cast<void**>(&driver)),
              S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    IASIO* again = nullptr;
    EXPECT_EQ(driver->QueryInterface(kDriverClassId, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, driver);
    IUnknown* identity = nullptr;
    EXPECT_EQ(driver->QueryInterface(kIidUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(driver->QueryInterface(kIidClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(driver->getDriverVersion(), 0x02093500);
    identity->Release();
    again->Release();
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ComServer, RegistrationMakesTheClassAndTheAsioEntryKnownAndUnregistrationRemovesThem)
{
    kxsim::World world;
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(world.registry().string(kAsioKey, "Description"), "KZX-8 USB ASIO driver");
    EXPECT_EQ(world.registry().string(kAsioKey, "CLSID"), "{9F6B05A7-C551-41C8-BE8F-8A51F194A401}");
    std::string server = std::string(kClassKey) + "\\InprocServer32";
    EXPECT_EQ(world.registry().string(server, "ThreadingModel"), "Apartment");
    EXPECT_NE(world.registry().string(server, "")->find("mekzx8_x86.dll"), std::string::npos);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(world.registry().exists(kAsioKey));
    EXPECT_FALSE(world.registry().exists(kClassKey));
    EXPECT_EQ(DllUnregisterServer(), -1); // nothing left to remove
    EXPECT_EQ(kxsim::win32::messageBoxes().size(), 1u);
    EXPECT_EQ(kxsim::win32::messageBoxes()[0].rfind("KZX-8 USB ASIO driver: Unregister Server "
                                                    "failed ! (",
                                                    0),
              0u);
}

TEST(ComServer, TheVersionAndTheSettingsKeyNameTheDriver)
{
    EXPECT_EQ(tg_GetAsioDriverVersion(), 0x02093500);
    EXPECT_STREQ(settingsKeyPath(), "SOFTWARE\\ASIO\\KZX-8 USB ASIO driver\\Settings");
}

} // namespace

TEST(ComServer, UnregistrationAlsoRemovesTheSettingsThatHostsLeft)
{
    kxsim::World world;
    EXPECT_EQ(DllRegisterServer(), S_OK);
    AsioRegistry settings(settingsKeyPath());
    EXPECT_TRUE(settings.setNumber("LastInputs", 2));
    EXPECT_TRUE(settings.subkey("Last_48000")->setNumber("IN_CHA", 2));
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(world.registry().exists(kAsioKey));
    EXPECT_FALSE(world.registry().exists(kClassKey));
    EXPECT_TRUE(kxsim::win32::messageBoxes().empty());
}
