// Finds the kernel driver's devices, keeps one connection for each, chooses the current device
// and remembers it, and turns device broadcasts and the devices' messages into actions on the
// thread that owns its hidden window (the thread that initialised the driver).
#pragma once

#include "asio/driver/kx_collection.h"
#include "asio/driver/named_mutex.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

class KxAsioDriver;
class KxWinDevice;
struct DeviceSettings;

// Two routes change the current device. selectDevice() serves an explicit choice and moves a
// running stream from the old device to the new one. becomeCurrent(), behind setCurrent() and
// setCurrentAndStart(), also serves removal and reset, and accepts null for no device. Both call
// saveCurrent() before they notify the driver.
class KxDeviceManager {
public:
    explicit KxDeviceManager(KxAsioDriver* driver);
    virtual ~KxDeviceManager();
    KxDeviceManager(const KxDeviceManager&) = delete;
    KxDeviceManager& operator=(const KxDeviceManager&) = delete;

    void initialScan();
    void scan(uint32_t devInst, bool removeMissing);
    void scanDevInst(uint32_t devInst) { scan(devInst, false); }

    int32_t deviceCount() const { return mDevices.count(); }
    KxWinDevice* deviceAt(int32_t index) const;
    KxWinDevice* findByDevInst(uint32_t devInst) const;
    KxWinDevice* current() const { return mCurrent; }
    bool isCurrentDevice(const KxWinDevice* device) const;

    bool selectDeviceAt(int32_t index);
    bool selectDevice(KxWinDevice* device, bool quiet);
    void setCurrent(KxWinDevice* device);
    void setCurrentAndStart(KxWinDevice* device, bool start);
    void saveCurrent();
    void startStreaming(const DeviceSettings& settings);
    void stopStreaming();

    void removeDevice(KxWinDevice* device);
    void removeByDevInst(uint32_t devInst);
    bool mayRemove(uint32_t devInst) const;
    void resetDevice(KxWinDevice* device);
    void onRateChanged(KxWinDevice* device, uint32_t rate);

    uint32_t performanceMode();
    void setPerformanceMode(uint32_t mode);

    HWND window() const { return mWindow; }
    HINSTANCE instance() const { return mInstance; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onDeviceChange(WPARAM event, LPARAM record, bool& deny);
    void createWindow();
    bool becomeCurrent(KxWinDevice* device);
    void selectRemembered();
    KxWinDevice* rememberedDevice() const;
    bool listed(const KxWinDevice* device) const;

    // Null while no device is selected. removeDevice() clears it before the device leaves
    // mDevices, so it does not go on pointing at a removed device.
    KxWinDevice* mCurrent = nullptr;
    KxCollection mDevices;
    KxAsioDriver* mDriver;
    // Records that streaming is wanted, not that a device is streaming: it stays true while
    // mCurrent is null, which lets setCurrent() start the next device.
    std::atomic<bool> mStreaming{false};
    HWND mWindow = nullptr;
    ATOM mClassAtom = 0;
    HINSTANCE mInstance = nullptr;
    char mClassName[96] = {};
    // Held by removeDevice() while it closes the device and changes the list, and released before
    // a replacement is chosen.
    Mutex mMutex;
};
