// A small ASIO host for the 64-bit build of the ASIO driver: finds the driver's class under
// SOFTWARE\ASIO, creates it through COM, asks it what a host asks on a machine with no device,
// releases it and checks that the library leaves the process. One line per check; the exit code
// is the number of wrong answers.
#include "asio/driver/asio_interface.h"
#include "shared/version.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kAsioKey[] = "SOFTWARE\\ASIO";
constexpr char kDriverKeyName[] = "KZX-8 USB ASIO driver";
constexpr char kLibraryFile[] = "mekzx8_x86.dll";

// Wrong answers so far; main returns it as the exit code.
int gWrong = 0;

void report(const char* check, bool right, const char* detail = "")
{
    std::printf("asio-host: %s: %s%s%s\n", check, right ? "ok" : "WRONG", *detail ? " - " : "",
                detail);
    gWrong += right ? 0 : 1;
}

// False when the value is missing, is not a string, does not fit or does not parse as a class id.
bool readClassId(CLSID& id)
{
    char path[256];
    std::snprintf(path, sizeof(path), "%s\\%s", kAsioKey, kDriverKeyName);
    char text[64] = {};
    // One byte of the zeroed buffer is held back, so the text stays terminated.
    DWORD bytes = sizeof(text) - 1;
    // RegGetValueA answers zero on success, so a nonzero result is the failure.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, path, "CLSID", RRF_RT_REG_SZ, nullptr, text, &bytes))
        return false;
    wchar_t wide[64] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
    return SUCCEEDED(CLSIDFromString(wide, &id));
}

void askIdentity(IASIO* driver)
{
    char text[128] = {};
    driver->getDriverName(text);
    report("driver name", std::strcmp(text, kDriverKeyName) == 0, text);
    report("driver version", driver->getDriverVersion() == int32_t(KX_DRIVER_VERSION));
    // Cleared so that the driver's name, left from the call before, cannot show up as the error
    // message.
    std::memset(text, 0, sizeof(text));
    driver->getErrorMessage(text);
    report("error message", std::strcmp(text, "USB hardware not found.") == 0, text);
}

void askFormat(IASIO* driver)
{
    // The starting values differ from the expected answers, so an output the driver leaves
    // untouched counts as wrong. The same holds for the granularity below, which starts at -1
    // where 0 is expected.
    int32_t inputs = -1, outputs = -1;
    report("channels",
           driver->getChannels(&inputs, &outputs) == ASE_OK && inputs == 2 && outputs == 2);
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = -1;
    driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
    report("buffer size", minimum == 256 && maximum == 256 && preferred == 256 && granularity == 0);
    ASIOSampleRate rate = 0;
    report("sample rate", driver->getSampleRate(&rate) == ASE_OK && rate == 44100.0);
    report("can 44100 Hz", driver->canSampleRate(44100.0) == ASE_OK);
    report("cannot 48000 Hz", driver->canSampleRate(48000.0) == ASE_NoClock);
    // Zero-initialised, so isInput is false and the queries are about outputs. With two outputs
    // the valid channels are 0 and 1, which makes 2 the first one out of range.
    ASIOChannelInfo info{};
    info.channel = 0;
    report("first output", driver->getChannelInfo(&info) == ASE_OK && info.type == ASIOSTInt32LSB);
    info.channel = 2;
    report("no third output", driver->getChannelInfo(&info) == ASE_InvalidParameter);
}

void askClockAndStart(IASIO* driver)
{
    // There is room for a single record, which matches the one clock source expected.
    ASIOClockSource clock{};
    int32_t count = 0;
    driver->getClockSources(&clock, &count);
    report("clock sources", count == 1 && std::strcmp(clock.name, "Hardware") == 0, clock.name);
    report("no second clock", driver->setClockSource(1) == ASE_NotPresent);
    report("start without buffers", driver->start() == ASE_NotPresent);
    report("stop", driver->stop() == ASE_OK);
}

void talkToDriver(const CLSID& id)
{
    IASIO* driver = nullptr;
    // A host asks for the driver's interface by the class id itself.
    HRESULT created =
        CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, reinterpret_cast<void**>(&driver));
    report("created", SUCCEEDED(created) && driver);
    // The remaining checks all call through the pointer, so a failed creation is counted once here
    // and they are skipped.
    if (!driver)
        return;
    report("init", driver->init(nullptr) == ASIOTrue);
    askIdentity(driver);
    askFormat(driver);
    askClockAndStart(driver);
    // Release returns the references left; zero shows that the calls above kept none.
    report("released", driver->Release() == 0);
}

// Runs after the driver's release. GetModuleHandleA takes no reference, so looking the library up
// does not itself hold it in the process. If it never loaded, the first check is wrong, the
// DllCanUnloadNow check is skipped and the last one still passes.
void checkUnload()
{
    HMODULE library = GetModuleHandleA(kLibraryFile);
    report("library kept until COM frees it", library != nullptr);
    if (library) {
        auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
        report("can unload now", canUnload && canUnload() == S_OK);
    }
    // A delay of zero asks COM to free unused libraries at once instead of after its usual wait.
    // This must come before CoUninitialize, which closes COM on this thread.
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
    report("library unloaded", GetModuleHandleA(kLibraryFile) == nullptr);
}

} // namespace

int main()
{
    if (FAILED(CoInitialize(nullptr))) {
        report("COM", false);
        // COM did not start, so there is nothing to uninitialise, and the one wrong answer is the
        // exit code.
        return 1;
    }
    CLSID id{};
    // A failed lookup does not end the run; the later checks still report.
    report("class under SOFTWARE\\ASIO", readClassId(id));
    talkToDriver(id);
    checkUnload();
    std::printf("asio-host: %d wrong\n", gWrong);
    return gWrong;
}
