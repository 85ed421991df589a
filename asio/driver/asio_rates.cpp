// Sample rates, latencies and the reactions to device changes that may need the host to set the
// driver up again.
#include "asio/driver/asio_driver.h"
#include "asio/panel/control_panel.h"

#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"
#include "shared/device_specific.h"
#include "shared/performance_mode.h"

#include <cstring>

namespace {

constexpr char kRestartText[] = "You must restart the application to activate the changes.";
constexpr char kRestartCaption[] = "ASIO Driver";
constexpr uint32_t kNoDeviceRate = 44100;
constexpr uint32_t kModeResetsOnEveryRate = 1;

// A device that lists these rates but cannot play them.
constexpr uint16_t kNoLowRatesVid = 0x1654, kNoLowRatesPid = 0x0104;
constexpr uint32_t kRefusedRates[] = {32000, 88200};

bool sameStructure(const DeviceSettings& a, const DeviceSettings& b)
{
    return a.BufferSize == b.BufferSize && a.format.InChannels == b.format.InChannels &&
           a.format.OutChannels == b.format.OutChannels;
}

} // namespace

ASIOError ASIO_METHOD KxAsioDriver::canSampleRate(ASIOSampleRate sampleRate)
{
    if (!mManager)
        return ASE_NoClock;
    auto rate = static_cast<uint32_t>(sampleRate);
    KxWinDevice* device = currentDevice();
    if (!device)
        return rate == kNoDeviceRate ? ASE_OK : ASE_NoClock;
    if (!device->supportsSampleRate(rate))
        return ASE_NoClock;
    if (device->isDevice(kNoLowRatesVid, kNoLowRatesPid))
        for (uint32_t refused : kRefusedRates)
            if (rate == refused)
                return ASE_NoClock;
    return ASE_OK;
}

// Without a format for the new rate nothing changes: the host is told there is no such clock.
ASIOError ASIO_METHOD KxAsioDriver::setSampleRate(ASIOSampleRate sampleRate)
{
    auto rate = static_cast<uint32_t>(sampleRate);
    char line[64];
    formatToBuffer(line, sizeof(line), "KxAsioDriver::setSampleRate :%d\n", int32_t(rate));
    OutputDebugStringA(line);
    if (canSampleRate(sampleRate) != ASE_OK)
        return ASE_NoClock;
    if (rate == mSettings.format.Frequency) {
        OutputDebugStringA("EXIT KxAsioDriver::setSampleRate\n");
        return ASE_OK;
    }
    KxWinDevice* device = currentDevice();
    if (!device)
        return ASE_NoClock;
    const DeviceSettings kept = mSettings;
    bool formatChanged = false;
    StreamFormat format{};
    if (!device->chooseStreamFormat(rate, formatChanged, format, mSettingsKey))
        return ASE_NoClock;
    mSettings.format.Frequency = rate;
    uint32_t inputLatency = mInputLatency, outputLatency = mOutputLatency;
    updateLatencies(true);
    bool wasRunning = mRunning;
    stop();
    mClock.reset(int32_t(mSettings.BufferSize), int32_t(rate));
    device->setStreamFormat(format, mSettingsKey, mSettings);
    device->getDeviceSettings(mSettings);
    bool latencyChanged = inputLatency != mInputLatency || outputLatency != mOutputLatency;
    bool resetNeeded = formatChanged || !sameStructure(kept, mSettings);
    updateLatencies(true);
    latencyChanged |= inputLatency != mInputLatency || outputLatency != mOutputLatency;
    if ((resetNeeded || mManager->performanceMode() == kModeResetsOnEveryRate) && mHostActive) {
        mResetPending = true;
        requestReset(false);
    }
    if (!mResetPending && wasRunning) {
        start();
        if (latencyChanged)
            updateLatencies(true);
    }
    OutputDebugStringA("EXIT KxAsioDriver::setSampleRate\n");
    return ASE_OK;
}

void KxAsioDriver::updateLatencies(bool notify)
{
    uint32_t input = mInputLatency, output = mOutputLatency;
    DeviceSettings device;
    if (KxWinDevice* current = currentDevice(); current && current->getDeviceSettings(device)) {
        input = device.inputLatency;
        output = device.outputLatency;
    }
    bool changed = input != mInputLatency || output != mOutputLatency;
    mInputLatency = input;
    mOutputLatency = output;
    ASIOCallbacks* callbacks = mCallbacks;
    if (!notify || !changed || !callbacks)
        return;
    if (!callbacks->asioMessage ||
        callbacks->asioMessage(kAsioLatenciesChanged, 0, nullptr, nullptr) == 0)
        requestReset(false);
}

int32_t KxAsioDriver::requestReset(bool quiet)
{
    ASIOCallbacks* callbacks = mCallbacks;
    int32_t answer = 0;
    if (!mPanel && callbacks && callbacks->asioMessage)
        answer = callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    if (answer != 1 && !quiet && callbacks)
        MessageBoxA(nullptr, kRestartText, kRestartCaption, MB_OK | MB_ICONERROR);
    return answer;
}

void KxAsioDriver::onDeviceSelected(bool quiet)
{
    if (mPanel)
        mPanel->refresh();
    if (mManager) {
        const DeviceSettings before = mSettings;
        if (KxWinDevice* device = currentDevice()) {
            KxString vendor(device->vendorName()), product(device->productName());
            std::memset(mLastVendor, 0, sizeof(mLastVendor));
            std::memset(mLastProduct, 0, sizeof(mLastProduct));
            std::strncpy(mLastVendor, vendor.c_str(), sizeof(mLastVendor) - 1);
            std::strncpy(mLastProduct, product.c_str(), sizeof(mLastProduct) - 1);
            mSettingsKey.setString("LastVendor", vendor);
            mSettingsKey.setString("LastProduct", product);
            // The cached format is the device's from here, so that its first change is
            // remembered under the rate it had.
            if (device->getDeviceSettings(mSettings))
                device->setCurrentFormat(mSettings);
            bool changed = !sameStructure(before, mSettings) ||
                           before.format.Frequency != mSettings.format.Frequency;
            if (mInitialized && changed) {
                stop();
                requestReset(quiet);
            }
        }
    }
    resetClock();
}

void KxAsioDriver::onRateChanged(KxWinDevice* device, uint32_t rate)
{
    ASIOCallbacks* callbacks = mCallbacks;
    if (device != currentDevice() || !callbacks || !callbacks->sampleRateDidChange)
        return;
    DeviceSettings settings;
    device->getDeviceSettings(settings);
    mSettings.format.Frequency = rate;
    device->setCurrentRate(rate);
    callbacks->sampleRateDidChange(rate);
}

KxLatencies KxAsioDriver::computeLatencies(uint32_t mode, uint32_t rate)
{
    DeviceSettings settings{};
    settings.PerformanceMode = mode;
    settings.format = {rate, 2, 2, 24, 24, 0};
    DeviceSpecific device{};
    device.initDevSpec(0, 0);
    DeviceSettings current;
    if (KxWinDevice* active = currentDevice(); active && active->getDeviceSettings(current)) {
        settings.format = current.format;
        settings.format.Frequency = rate;
        device.initDevSpec(active->vid(), active->pid());
        if (active->isHighSpeed())
            device.setHighSpeed();
    }
    applyPerformanceMode(settings, device);
    return {settings.inputLatency, settings.outputLatency, settings.BufferSize};
}

ASIOError ASIO_METHOD KxAsioDriver::controlPanel()
{
    initUiClasses(mManager ? mManager->instance() : nullptr);
    return runControlPanel();
}

ASIOError KxAsioDriver::runControlPanel()
{
    if (!mManager)
        return ASE_InvalidMode;
    if (mResetPending) {
        MessageBoxA(nullptr, kRestartText, kRestartCaption, MB_OK | MB_ICONERROR);
        return ASE_NotPresent;
    }
    mResetPending = false;
    ControlPanel panel(static_cast<HWND>(mHostWindow ? mHostWindow : reinterpret_cast<void*>(-1)),
                       mManager, this);
    mPanel = &panel;
    if (panel.doModal() == -1)
        mResetPending = true;
    mPanel = nullptr;
    applyPanelChoice(panel);
    return ASE_OK;
}

// What the panel chose takes effect now: the stream format, the mixer's reconfiguration and
// the performance mode, each asking the host for a reset.
void KxAsioDriver::applyPanelChoice(const ControlPanel& panel)
{
    uint32_t mode = static_cast<uint32_t>(panel.selectedPerformanceMode());
    const PaneDevices* choice = panel.devicesPane();
    DeviceSettings settings;
    KxWinDevice* device = currentDevice();
    if (device && choice && device->getDeviceSettings(settings)) {
        const StreamFormat& now = settings.format;
        auto inputs = static_cast<uint32_t>(choice->inputEnabled ? choice->inputCount : 0);
        auto outputs = static_cast<uint32_t>(choice->outputEnabled ? choice->outputCount : 0);
        auto bits = static_cast<uint32_t>(choice->resolution);
        bool differs = inputs != now.InChannels || outputs != now.OutChannels ||
                       static_cast<uint32_t>(choice->rate) != now.Frequency ||
                       (inputs && bits != now.InResolution) ||
                       (outputs && bits != now.OutResolution) ||
                       static_cast<uint32_t>(choice->configuration) != now.Configuration;
        if (differs) {
            mResetPending = true;
            stop();
            StreamFormat format{
                static_cast<uint32_t>(choice->rate),         inputs, outputs, bits, bits,
                static_cast<uint32_t>(choice->configuration)};
            DeviceSettings local;
            device->setStreamFormat(format, mSettingsKey, local);
        }
    }
    if (panel.controlsPane() && panel.controlsPane()->deviceReconfigured()) {
        mResetPending = true;
        stop();
    }
    if (mode != mManager->performanceMode()) {
        mManager->setPerformanceMode(mode);
        mSettingsKey.setNumber("PerformanceMode", mode);
        mResetPending = true;
    }
    if (mResetPending)
        requestReset(false);
}
