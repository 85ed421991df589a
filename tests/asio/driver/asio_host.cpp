#include "asio_host.h"

#include <cstring>

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID classId, REFIID riid,
                                                       void** object);
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace asiotest {

namespace {

void recordSwitch(int32_t index)
{
    HostLog& log = hostLog();
    log.switches.push_back(index);
    for (int32_t i = 0; i < log.infoCount; ++i) {
        ASIOBufferInfo& info = log.infos[i];
        auto* samples = static_cast<int32_t*>(info.buffers[index]);
        if (!samples)
            continue;
        if (info.isInput && log.firstInputSamples.size() < 4)
            log.firstInputSamples.push_back(samples[0]);
        if (!info.isInput)
            for (int32_t f = 0; f < log.bufferSize; ++f)
                samples[f] = log.outputValue;
    }
    if (log.callOutputReady && log.driver)
        log.driver->outputReady();
}

void bufferSwitch(int32_t index, ASIOBool)
{
    recordSwitch(index);
}

ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool)
{
    recordSwitch(index);
    return time;
}

void sampleRateDidChange(ASIOSampleRate rate)
{
    hostLog().rateChanges.push_back(rate);
}

int32_t asioMessage(int32_t selector, int32_t, void*, double*)
{
    HostLog& log = hostLog();
    log.messages.push_back(selector);
    switch (selector) {
    case kAsioSupportsTimeInfo:
        return log.answerTimeInfo;
    case kAsioResetRequest:
        return log.answerReset;
    case kAsioLatenciesChanged:
        return log.answerLatencies;
    default:
        return 0;
    }
}

} // namespace

HostLog& hostLog()
{
    static HostLog log;
    return log;
}

ASIOCallbacks* hostCallbacks()
{
    static ASIOCallbacks callbacks{bufferSwitch, sampleRateDidChange, asioMessage,
                                   bufferSwitchTimeInfo};
    return &callbacks;
}

IASIO* createDriver()
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(
        DllGetClassObject(kDriverClassId, kIidClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    IASIO* created = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, kDriverClassId, reinterpret_cast<void**>(&created)),
              S_OK);
    factory->Release();
    return created;
}

AsioHostTest::AsioHostTest()
{
    hostLog() = HostLog{};
}

// The host frees the library before its process ends, as a loader would on its last release.
AsioHostTest::~AsioHostTest()
{
    release();
    DllMain(GetModuleHandleA("mekzx8_x86.dll"), DLL_PROCESS_DETACH, nullptr);
}

void AsioHostTest::release()
{
    if (driver)
        driver->Release();
    driver = nullptr;
    hostLog().driver = nullptr;
}

DeviceDouble AsioHostTest::standardDevice(uint16_t vid, uint16_t pid)
{
    DeviceDouble device;
    device.info = describeDevice(vid, pid, 2, 2, 24, {44100, 48000});
    device.settings.PerformanceMode = 4;
    device.settings.BufferSize = 256;
    device.settings.totalLatency = 600;
    device.settings.inputLatency = 300;
    device.settings.outputLatency = 400;
    device.settings.format = {44100, 2, 2, 24, 24, 0};
    return device;
}

DeviceDouble& AsioHostTest::plugAndInit(const DeviceDouble& answers)
{
    DeviceDouble& device = bus.plug(answers);
    driver = createDriver();
    driver->init(nullptr);
    return device;
}

DeviceDouble& AsioHostTest::startStream(const DeviceDouble& answers)
{
    DeviceDouble& device = plugAndInit(answers);
    EXPECT_EQ(createStereoBuffers(), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_OK);
    return device;
}

DeviceDouble& AsioHostTest::startServedStream(const DeviceDouble& answers)
{
    DeviceDouble& device = startStream(answers);
    if (device.clientBlock())
        device.clientBlock()->rtsFramePosIn = 0;
    else
        ADD_FAILURE() << "the driver attached no block";
    return device;
}

ASIOError AsioHostTest::createStereoBuffers()
{
    for (int32_t i = 0; i < 4; ++i)
        infos[i] = ASIOBufferInfo{i < 2 ? ASIOTrue : ASIOFalse, i % 2, {nullptr, nullptr}};
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
    HostLog& log = hostLog();
    log.driver = driver;
    log.infos = infos;
    log.infoCount = 4;
    log.bufferSize = preferred;
    return driver->createBuffers(infos, 4, preferred, hostCallbacks());
}

} // namespace asiotest
