// The object an ASIO host talks to: the driver interface for the device that the device manager
// chose, with the host-side state (buffer size, channels, rate, double buffers, latencies).
#pragma once

#include "asio/driver/asio_interface.h"
#include "asio/driver/asio_registry.h"
#include "asio/driver/channel_buffers.h"
#include "asio/driver/com_base.h"
#include "asio/driver/timestamp_filter.h"
#include "shared/device_settings.h"

#include <atomic>
#include <cstdint>

class KxDeviceManager;
class KxWinDevice;
class ControlPanel;

// {9F6B05A7-C551-41C8-BE8F-8A51F194A401}: the driver's class, and the id of its interface.
inline constexpr GUID kDriverClassId = {
    0x9F6B05A7, 0xC551, 0x41C8, {0xBE, 0x8F, 0x8A, 0x51, 0xF1, 0x94, 0xA4, 0x01}};

// The host's own extension: the private request record and the host's stream format.
inline constexpr int32_t kFutureSetHostFormat = 4001;
inline constexpr int32_t kFuturePrivateRequest = 0x1001;

// The buffer-switch callback a host of the extension may install instead of its own ones.
using KxPrivateCallback = void (*)(uint32_t userValue, int32_t bufferIndex, ASIOBool direct);

// "SOFTWARE\ASIO\<driver name>\Settings" and the library's version text ("" without one).
const char* settingsKeyPath();
const char* fileVersionString();

struct KxLatencies {
    uint32_t input;
    uint32_t output;
    uint32_t bufferSize;
};

class KxAsioDriver : public IASIO, public KxComObject {
public:
    KxAsioDriver(IUnknown* outer, HRESULT* result);
    ~KxAsioDriver() override;

    static KxComObject* CreateInstance(IUnknown* outer, HRESULT* result);
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    ASIOBool ASIO_METHOD init(void* sysHandle) override;
    void ASIO_METHOD getDriverName(char* name) override;
    int32_t ASIO_METHOD getDriverVersion() override;
    void ASIO_METHOD getErrorMessage(char* text) override;
    ASIOError ASIO_METHOD start() override;
    ASIOError ASIO_METHOD stop() override;
    ASIOError ASIO_METHOD getChannels(int32_t* numInputs, int32_t* numOutputs) override;
    ASIOError ASIO_METHOD getLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
    ASIOError ASIO_METHOD getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                        int32_t* granularity) override;
    ASIOError ASIO_METHOD canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError ASIO_METHOD getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError ASIO_METHOD setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError ASIO_METHOD getClockSources(ASIOClockSource* clocks, int32_t* count) override;
    ASIOError ASIO_METHOD setClockSource(int32_t reference) override;
    ASIOError ASIO_METHOD getSamplePosition(ASIOSamples* position,
                                            ASIOTimeStamp* timeStamp) override;
    ASIOError ASIO_METHOD getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError ASIO_METHOD createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t bufferSize,
                                        ASIOCallbacks* callbacks) override;
    ASIOError ASIO_METHOD disposeBuffers() override;
    ASIOError ASIO_METHOD controlPanel() override;
    ASIOError ASIO_METHOD future(int32_t selector, void* parameter) override;
    ASIOError ASIO_METHOD outputReady() override;

    // For the device's buffer-switch thread.
    void processAvailableBuffers(uint32_t framesAvailable);
    KxTimestampFilter& clockFilter() { return mClock; }

    // For the device manager.
    void onDeviceSelected(bool quiet);
    void onDeviceListChanged();
    void restartIfRunning();
    void onRateChanged(KxWinDevice* device, uint32_t rate);
    void startDeviceStreaming();
    DeviceSettings& settings() { return mSettings; }

    void updateLatencies(bool notify);
    int32_t requestReset(bool quiet);
    KxLatencies computeLatencies(uint32_t mode, uint32_t rate);
    ASIOError runControlPanel();
    void applyPanelChoice(const ControlPanel& panel);

    const AsioRegistry& settingsKey() const { return mSettingsKey; }
    KxDeviceManager* deviceManager() const { return mManager; }
    bool isRunning() const { return mRunning; }
    bool isResetPending() const { return mResetPending; }

private:
    KxWinDevice* currentDevice() const;
    void processBuffer(KxWinDevice* device);
    void callHost(uint32_t half);
    bool storeChannel(ASIOBufferInfo& info, int32_t inputs, int32_t outputs);
    void waitForOutputs();
    ASIOError privateRequest(void* record);
    void setFormatFromHost(const void* record);
    void setPerformanceModeFromHost(uint32_t mode);
    int32_t selectFromHost(uint32_t devInst);
    void resetClock();

    DeviceSettings mSettings{};
    KxDeviceManager* mManager = nullptr;
    void* mHostWindow = nullptr;
    ControlPanel* mPanel = nullptr;
    KxTimestampFilter mClock{1};
    ASIOCallbacks* mCallbacks = nullptr;
    KxPrivateCallback mPrivateCallback = nullptr;
    uint32_t mPrivateUserValue = 0;
    double mLastReportedRate = 0;
    KxChannelBuffers mOutputs{true};
    KxChannelBuffers mInputs{false};
    int32_t mActiveInputs[32] = {};
    int32_t mActiveOutputs[32] = {};
    // Changed by the buffer-switch thread and by outputReady from host threads.
    std::atomic<uint32_t> mBufferIndex{0};
    uint32_t mInputLatency = 0;
    uint32_t mOutputLatency = 0;
    int32_t mActiveInputCount = 0;
    int32_t mActiveOutputCount = 0;
    std::atomic<bool> mInitialized{false};
    std::atomic<bool> mRunning{false};
    bool mTimeInfo = false;
    bool mTimeCode = false;
    char mErrorText[128] = {};
    std::atomic<bool> mResetPending{false};
    bool mHostActive = false;
    std::atomic<bool> mOutputsReady{false};
    std::atomic<bool> mOutputReadyMode{false};
    std::atomic<bool> mOutputReadyCalled{false};
    AsioRegistry mSettingsKey;
    char mLastVendor[256] = {};
    char mLastProduct[256] = {};
};
