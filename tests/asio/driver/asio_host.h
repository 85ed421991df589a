// A host of the ASIO driver for the tests: a simulated machine with the stand-in kernel driver,
// the driver object made through the library's class factory, and callbacks that record what
// the driver told the host.
#pragma once

#include "asio/driver/asio_driver.h"
#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"

#include "../../support/asio_device_double.h"

#include <gtest/gtest.h>

#include <vector>

namespace asiotest {

inline constexpr char kSettingsKey[] =
    "\\REGISTRY\\Machine\\SOFTWARE\\ASIO\\KZX-8 USB ASIO driver\\Settings";

// What the host's callbacks saw; one host at a time.
struct HostLog {
    std::vector<int32_t> switches;   // buffer index of each switch
    std::vector<int32_t> messages;   // asioMessage selectors
    std::vector<double> rateChanges; // sampleRateDidChange
    int32_t answerTimeInfo = 0;      // answer to kAsioSupportsTimeInfo
    int32_t answerReset = 1;         // answer to kAsioResetRequest
    int32_t answerLatencies = 1;     // answer to kAsioLatenciesChanged
    int32_t outputValue = 0x123456;  // written into every output buffer
    bool callOutputReady = false;    // calls outputReady inside each switch
    IASIO* driver = nullptr;
    ASIOBufferInfo* infos = nullptr;
    int32_t infoCount = 0;
    int32_t bufferSize = 0;
    std::vector<int32_t> firstInputSamples;
};
HostLog& hostLog();
ASIOCallbacks* hostCallbacks();

// The driver through DllGetClassObject and the factory, as a host makes it.
IASIO* createDriver();

class AsioHostTest : public ::testing::Test {
protected:
    AsioHostTest();
    ~AsioHostTest() override;

    DeviceDouble standardDevice(uint16_t vid = 0x1234, uint16_t pid = 0x0001);
    KxAsioDriver& driverObject() { return *static_cast<KxAsioDriver*>(driver); }
    KxDeviceManager& manager() { return *driverObject().deviceManager(); }
    // Two inputs and two outputs, all active; answers createBuffers's result.
    ASIOError createStereoBuffers();
    // The device plugged in and the driver made and initialised, as a host starts.
    DeviceDouble& plugAndInit(const DeviceDouble& answers);
    // ... and two inputs and two outputs made and started.
    DeviceDouble& startStream(const DeviceDouble& answers);
    // ... and the block served by the kernel from input position 0.
    DeviceDouble& startServedStream(const DeviceDouble& answers);
    void release();

    kxsim::World world{7};
    AsioDeviceDouble bus{world};
    IASIO* driver = nullptr;
    ASIOBufferInfo infos[4] = {};
};

} // namespace asiotest
