// The connection to one device of the kernel driver: the main handle (strings, description,
// settings, shared block, notifications) and the stream handle (client id, own output block,
// buffer-switch thread), with every control request the ASIO driver sends.
#pragma once

#include "asio/driver/client_rings.h"
#include "asio/driver/device_proxy.h"
#include "asio/driver/named_mutex.h"
#include "asio/driver/stopwatch.h"
#include "shared/notifications.h"
#include "shared/property_request.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

class KxAsioDriver;

// Messages a device posts to the device manager's window; lParam is the device.
inline constexpr UINT WM_KX_RESET_DEVICE = WM_USER + 1;
inline constexpr UINT WM_KX_RATE_CHANGED = WM_USER + 2; // wParam: the rate

// Whether this process is a 32-bit one on 64-bit Windows.
bool isWow64();

// The user-mode routine of an APC that the kernel queues: context and two system arguments.
using KxApcRoutine = void(NTAPI*)(void* context, void* argument1, void* argument2);

class KxWinDevice : public KxDeviceProxy {
public:
    KxWinDevice(HWND managerWindow, const char* interfacePath, uint32_t devInst);
    ~KxWinDevice() override;
    KxWinDevice(const KxWinDevice&) = delete;
    KxWinDevice& operator=(const KxWinDevice&) = delete;

    // The object holds the block the kernel reads, so it lives in the process's own pages, as
    // the kernel probes user memory. Throws std::bad_alloc.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    uint32_t extraLatency(uint32_t rate, uint32_t direction) override;
    bool getMixerLayout(UacMixerLayout& layout) override;
    bool setMixerLayout(UacMixerLayout& layout) override;
    bool initialize() override;
    bool open(bool withStreamHandle) override;
    bool isOpen(bool withStreamHandle) override;
    HANDLE handle() override { return mMainHandle; }
    uint32_t countClientFiles() override;
    uint32_t getFileCount() override;
    int32_t readStatusByte(uint8_t* status) override;
    int32_t hubLevels() override { return mHubLevels; }
    bool getDeviceSettings(DeviceSettings& settings) override;

    void close(bool keepMainHandle);
    bool setStreamFormat(const StreamFormat& format, const AsioRegistry& settingsKey,
                         DeviceSettings& settings);
    bool setStreaming(KxAsioDriver* driver, const DeviceSettings* settings);
    bool vendorRequest(uint8_t direction, uint8_t type, uint8_t recipient, uint8_t request,
                       uint16_t value, uint16_t index, uint16_t length, void* data);
    bool obxRequest(OBXRequest* request);
    uint32_t getPerformanceMode();
    uint32_t setPerformanceMode(uint32_t mode);

    // The two rings, for the buffer-switch thread and the ASIO driver.
    uint32_t availableFrames() { return mRings.availableFrames(); }
    void readInputs(KxChannelBuffers& inputs, uint32_t half) { mRings.readInputs(inputs, half); }
    void writeOutputs(KxChannelBuffers& outputs, uint32_t half, uint32_t lead)
    {
        mRings.writeOutputs(outputs, half, lead);
    }
    void resetClientBlock(uint32_t triggerFrames);
    bool isAttached() const { return mAttached; }
    const AudioSMClient& ownBlock() { return mRings.ownBlock(); }

    // What the threads run on a wake.
    void onBufferSwitch();
    void onNotify();

private:
    struct WakeThread {
        std::atomic<bool> stop{false};
        HANDLE wake = nullptr;
        HANDLE started = nullptr;
        HANDLE thread = nullptr;
        DWORD id = 0;
    };

    bool request(HANDLE file, DWORD code, const void* input, DWORD inputSize, void* output,
                 DWORD outputSize, DWORD* returned = nullptr);
    bool readWord(DWORD code, uint32_t& word);
    void readString(DWORD code, KxString& text);
    bool mapSharedBlock();
    bool checkInterfaceVersion();
    void detectUsb2Hub();
    uint32_t registerThread(HANDLE file, DWORD code, WakeThread& thread, KxApcRoutine routine);
    bool startThread(WakeThread& thread, LPTHREAD_START_ROUTINE main, DWORD startTimeoutMs);
    void stopThread(HANDLE file, DWORD code, WakeThread& thread);
    uint32_t startNotifyThread();
    void stopNotifyThread();
    void startBufferSwitchThread();
    void stopBufferSwitchThread();

    static DWORD WINAPI notifyThreadMain(LPVOID device);
    static DWORD WINAPI bufferSwitchThreadMain(LPVOID device);
    static void NTAPI notifyApc(void* device, void*, void*);
    static void NTAPI bufferSwitchApc(void* device, void*, void*);
    static DWORD wakeLoop(KxWinDevice* device, WakeThread& thread, void (KxWinDevice::*work)());

    // Set by setStreaming on host threads, read on the buffer-switch thread.
    std::atomic<KxAsioDriver*> mDriver{nullptr};
    const bool mWow64;
    WakeThread mBufferSwitch;
    WakeThread mNotify;
    const AudioSM* mSharedView = nullptr;
    HANDLE mMainHandle = INVALID_HANDLE_VALUE;
    HANDLE mStreamHandle = INVALID_HANDLE_VALUE;
    std::atomic<bool> mAttached{false};
    int32_t mHubLevels = 0;
    Stopwatch mStopwatch;
    KxClientRings mRings;
    Mutex mMutex;
    KxString mPath;
    HWND mManagerWindow;
    bool mWrongInterface = false;
};
