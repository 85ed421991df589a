// The driver's future operation: the published selectors, and the two of its own for hosts that
// know this driver (a host stream format, and the private request record).
#include "asio/driver/asio_driver.h"

#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t kPrivateTag = 804;
constexpr uint32_t kLastSubSelector = 4711;
constexpr uint32_t kPerformanceModes = 6;

// The record a host of the extension passes. Addresses are pointer-sized, so the 32-bit build
// has the published layout and the native build the same code.
struct KxPrivateRequest {
    uint32_t tag;
    uint32_t subSelector;
    uint32_t argument;
    KxPrivateCallback callback;
    uint32_t userValue;
    int32_t result;
    KxDeviceDescription description;
    uint8_t statusByte;
};
#if defined(__i386__)
static_assert(offsetof(KxPrivateRequest, callback) == 12);
static_assert(offsetof(KxPrivateRequest, userValue) == 16);
static_assert(offsetof(KxPrivateRequest, result) == 20);
static_assert(offsetof(KxPrivateRequest, description) == 24);
static_assert(offsetof(KxPrivateRequest, statusByte) == 800);
#endif

// Six words in the host's order, not that of StreamFormat.
struct KxHostFormat {
    int32_t sampleRate;
    int32_t inChannels;
    int32_t inResolution;
    int32_t outChannels;
    int32_t outResolution;
    int32_t configuration;
};
static_assert(sizeof(KxHostFormat) == 24 && offsetof(KxHostFormat, outChannels) == 12);

enum PrivateSubSelector : uint32_t {
    kCountDevices = 1,
    kDescribeDevice = 2,
    kDescribeCurrent = 3,
    kSelectDevice = 4,
    kSetBufferSwitchCallback = 5,
    kReadStatusByte = 6,
    kPerformanceModeCount = 7,
    kBufferSizeOfMode = 8,
    kSetPerformanceMode = 9,
    kReadOutputLead = 10,
    kSetOutputLead = 11,
    kVendorCommand = 4711,
};

constexpr uint8_t kVendorOut = 0x00, kVendorType = 0x40, kToDevice = 0x00;
constexpr uint8_t kVendorCommandRequest = 0x4D;
constexpr uint16_t kVendorCommandBytes = 64;

bool validMode(uint32_t mode)
{
    return mode >= 1 && mode <= kPerformanceModes;
}

} // namespace

ASIOError ASIO_METHOD KxAsioDriver::future(int32_t selector, void* parameter)
{
    switch (selector) {
    case kAsioEnableTimeCodeRead:
        mTimeCode = false;
        return ASE_NotPresent;
    case kAsioDisableTimeCodeRead:
        mTimeCode = false;
        return ASE_SUCCESS;
    case kAsioSetInputMonitor: {
        KxWinDevice* device = currentDevice();
        if (!parameter || !device || !device->canInputMonitor())
            return ASE_NotPresent;
        const auto* monitor = static_cast<const ASIOInputMonitor*>(parameter);
        device->setInputMonitor(monitor->input, monitor->state == 1);
        return ASE_SUCCESS;
    }
    case kAsioCanInputMonitor:
        return currentDevice() && currentDevice()->canInputMonitor() ? ASE_SUCCESS : ASE_NotPresent;
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
        return ASE_SUCCESS;
    case kFutureSetHostFormat:
        setFormatFromHost(parameter);
        return ASE_SUCCESS;
    case kFuturePrivateRequest:
        return privateRequest(parameter);
    default:
        return ASE_NotPresent;
    }
}

// Whatever goes wrong here ends the handling quietly; the host is told success in any case.
void KxAsioDriver::setFormatFromHost(const void* record)
{
    KxWinDevice* device = currentDevice();
    if (!record || !device)
        return;
    try {
        KxHostFormat host;
        std::memcpy(&host, record, sizeof(host));
        StreamFormat format{uint32_t(host.sampleRate),    uint32_t(host.inChannels),
                            uint32_t(host.outChannels),   uint32_t(host.inResolution),
                            uint32_t(host.outResolution), uint32_t(host.configuration)};
        mResetPending = true;
        stop();
        DeviceSettings settings = mSettings;
        device->setStreamFormat(format, mSettingsKey, settings);
        requestReset(false);
    } catch (...) {
    }
}

int32_t KxAsioDriver::selectFromHost(uint32_t devInst)
{
    if (!mManager)
        return ASE_NotPresent;
    if (mRunning)
        return ASE_InvalidMode;
    KxWinDevice* device = mManager->findByDevInst(devInst);
    if (!device)
        return ASE_InvalidParameter;
    return mManager->selectDevice(device, true) ? ASE_OK : ASE_HWMalfunction;
}

void KxAsioDriver::setPerformanceModeFromHost(uint32_t mode)
{
    if (mode == mManager->performanceMode())
        return;
    bool restart = mRunning || mActiveInputCount != 0 || mActiveOutputCount != 0;
    if (restart)
        stop();
    mManager->setPerformanceMode(mode);
    uint32_t now = mManager->performanceMode();
    updateLatencies(false);
    // With nothing set up, the copy follows the device at once, so that the buffer size and the
    // output lead the host gets next belong to the new mode as the latencies do. Buffers already
    // made keep the old size until the host sets the driver up again.
    DeviceSettings fresh;
    if (KxWinDevice* device = currentDevice();
        !restart && device && device->getDeviceSettings(fresh))
        mSettings = fresh;
    mSettingsKey.setNumber("PerformanceMode", now);
    mResetPending = restart;
    if (restart)
        requestReset(false);
}

ASIOError KxAsioDriver::privateRequest(void* record)
{
    auto* request = static_cast<KxPrivateRequest*>(record);
    if (!request || request->tag != kPrivateTag || request->subSelector > kLastSubSelector)
        return ASE_InvalidParameter;
    KxWinDevice* device = currentDevice();
    switch (request->subSelector) {
    case kCountDevices:
        request->result = mManager ? mManager->deviceCount() : 0;
        return ASE_SUCCESS;
    case kDescribeDevice: {
        std::memset(&request->description, 0, sizeof(request->description));
        KxWinDevice* listed = mManager ? mManager->deviceAt(int32_t(request->argument)) : nullptr;
        if (!listed)
            return ASE_InvalidParameter;
        listed->describe(request->description);
        return ASE_SUCCESS;
    }
    case kDescribeCurrent:
        std::memset(&request->description, 0, sizeof(request->description));
        if (!device)
            return ASE_NotPresent;
        device->describe(request->description);
        return ASE_SUCCESS;
    case kSelectDevice: {
        int32_t answer = selectFromHost(request->argument);
        request->result = answer;
        return answer == ASE_OK ? ASE_SUCCESS : answer;
    }
    case kSetBufferSwitchCallback:
        mPrivateCallback = request->callback;
        mPrivateUserValue = request->userValue;
        request->result = 0;
        return ASE_OK;
    case kReadStatusByte:
        request->result = ASE_NotPresent;
        if (!device)
            return ASE_NotPresent;
        request->result = device->readStatusByte(&request->statusByte);
        return request->result;
    case kPerformanceModeCount:
        request->result = kPerformanceModes;
        return ASE_OK;
    case kBufferSizeOfMode:
        if (!validMode(request->argument))
            return ASE_InvalidParameter;
        request->result =
            int32_t(computeLatencies(request->argument, mSettings.format.Frequency).bufferSize);
        return ASE_OK;
    case kSetPerformanceMode:
        if (!validMode(request->argument))
            return ASE_InvalidParameter;
        if (mManager)
            setPerformanceModeFromHost(request->argument);
        return ASE_OK;
    case kReadOutputLead:
        request->result = int32_t(mSettings.totalLatency);
        return ASE_OK;
    case kSetOutputLead:
        mSettings.totalLatency = request->argument;
        return ASE_OK;
    case kVendorCommand: {
        uint8_t data[kVendorCommandBytes] = {};
        if (device)
            device->vendorRequest(kVendorOut, kVendorType, kToDevice, kVendorCommandRequest, 0, 0,
                                  kVendorCommandBytes, data);
        return ASE_OK;
    }
    default:
        return ASE_InvalidParameter;
    }
}
