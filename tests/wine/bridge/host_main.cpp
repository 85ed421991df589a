// kx_panel_host: an ASIO host that opens the driver's control panel with the library's device
// calls answered by the kernel driver on a simulated machine (kx_bridge_server).
// Usage: kx_panel_host PORT LIBRARY PICTURE_FOLDER
// Loads the library, redirects its device calls to the server on PORT, makes the driver through
// the library's class factory, initialises it and opens the panel, where a user thread works the
// controls. The panel's rate change asks the host for a reset, which the host answers as hosts
// do: a new driver, buffers and a short start, so that the device is started at the new rate.
// One line per step; the exit code is the number of wrong steps.
#include "tests/wine/bridge/host_bridge.h"
#include "tests/wine/bridge/host_user.h"

#include "asio/driver/asio_interface.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// {9F6B05A7-C551-41C8-BE8F-8A51F194A401}, the driver's class.
constexpr CLSID kDriverClass = {
    0x9F6B05A7, 0xC551, 0x41C8, {0xBE, 0x8F, 0x8A, 0x51, 0xF1, 0x94, 0xA4, 0x01}};
constexpr IID kClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr DWORD kUserLimitMs = 60000;
constexpr DWORD kStartedMs = 500;
// The class model starts at 44.1 kHz and offers 48 kHz too.
constexpr double kChosenRate = 48000;
constexpr char kChosenRateButton[] = "48 kHz";

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

using bridge::report;

IASIO* createDriver(HMODULE library)
{
    auto entry = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (!entry || FAILED(entry(kDriverClass, kClassFactory, reinterpret_cast<void**>(&factory))) ||
        !factory)
        return nullptr;
    IASIO* driver = nullptr;
    factory->CreateInstance(nullptr, kDriverClass, reinterpret_cast<void**>(&driver));
    factory->Release();
    return driver;
}

bool loadRedirected(const char* path, HMODULE& library)
{
    library = LoadLibraryA(path);
    report("library loaded", library != nullptr, path);
    if (!library)
        return false;
    std::string missing;
    for (const std::string& name : bridge::redirectDeviceCalls(library))
        missing += " " + name;
    report("device calls redirected", missing.empty(),
           missing.empty() ? "" : "not imported:" + missing);
    return missing.empty();
}

// The driver finds the class model through the bridge: two channels each way, and a device
// name in place of the no-device text.
void askDevice(IASIO* driver)
{
    int32_t inputs = 0, outputs = 0;
    driver->getChannels(&inputs, &outputs);
    report("the class model's channels", inputs == 2 && outputs == 2,
           std::to_string(inputs) + " in, " + std::to_string(outputs) + " out");
    ASIOSampleRate rate = 0;
    driver->getSampleRate(&rate);
    report("a sample rate", rate > 0, std::to_string(int(rate)) + " Hz");
}

// The host's callbacks: nothing to play, no message taken.
void onBufferSwitch(int32_t, ASIOBool) {}
void onRateChange(ASIOSampleRate) {}
int32_t onMessage(int32_t, int32_t, void*, double*)
{
    return 0;
}
ASIOTime* onBufferSwitchTime(ASIOTime* time, int32_t, ASIOBool)
{
    return time;
}
ASIOCallbacks gCallbacks{onBufferSwitch, onRateChange, onMessage, onBufferSwitchTime};

// The reset after the panel: the new driver reads the new rate and starts the device with it.
void resetAndStart(HMODULE library, double chosenRate)
{
    IASIO* driver = createDriver(library);
    if (!driver || driver->init(nullptr) != ASIOTrue)
        return report("driver made again after the reset", false);
    ASIOSampleRate rate = 0;
    driver->getSampleRate(&rate);
    report("the chosen rate after the reset", rate == chosenRate,
           std::to_string(int(rate)) + " Hz");
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
    ASIOBufferInfo buffers[2] = {{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
    bool made = driver->createBuffers(buffers, 2, preferred, &gCallbacks) == ASE_OK;
    report("buffers made", made);
    report("start", made && driver->start() == ASE_OK);
    Sleep(kStartedMs);
    report("stop", driver->stop() == ASE_OK);
    driver->disposeBuffers();
    report("released again", driver->Release() == 0);
}

void openPanel(IASIO* driver, const char* pictures)
{
    bridge::UserPlan plan{pictures, kChosenRateButton, unsigned(kChosenRate)};
    HANDLE user = CreateThread(nullptr, 0, bridge::actAsUser, &plan, 0, nullptr);
    report("controlPanel", driver->controlPanel() == ASE_OK);
    bool ended = user && WaitForSingleObject(user, kUserLimitMs) == WAIT_OBJECT_0;
    report("the user's steps ended", ended);
    if (user)
        CloseHandle(user);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::printf("usage: kx_panel_host PORT LIBRARY PICTURE_FOLDER\n");
        return 2;
    }
    std::string error;
    if (!bridge::connectToServer(static_cast<unsigned short>(std::atoi(argv[1])), error)) {
        report("bridge", false, error);
        return 1;
    }
    HMODULE library = nullptr;
    if (loadRedirected(argv[2], library)) {
        IASIO* driver = createDriver(library);
        report("driver made by the class factory", driver != nullptr);
        if (driver) {
            report("init", driver->init(nullptr) == ASIOTrue);
            askDevice(driver);
            openPanel(driver, argv[3]);
            report("released", driver->Release() == 0);
            resetAndStart(library, kChosenRate);
        }
    }
    report("server told the host finished", bridge::finish());
    std::printf("panel-host: %d wrong\n", bridge::wrongSteps());
    return bridge::wrongSteps();
}
