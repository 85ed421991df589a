// The driver object: construction, the COM identity, and the simple IASIO operations.
#include "asio/driver/asio_driver.h"
#include "asio/panel/control_panel.h"

#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"
#include "shared/driver_name.h"
#include "shared/version.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kDefaultInputLatencyBuffers = 2;
constexpr uint32_t kNoDeviceRate = 44100;
constexpr char kNoHardware[] = "USB hardware not found.";
constexpr int32_t kNameBytes = 32;

// A stored count that makes no sense gives the default.
uint32_t boundedChannels(int32_t value)
{
    return value >= 0 && uint32_t(value) <= kMaxStreamChannels ? uint32_t(value) : kDefaultChannels;
}

void copyText(char (&destination)[256], const KxString& text)
{
    std::memset(destination, 0, sizeof(destination));
    std::strncpy(destination, text.c_str(), sizeof(destination) - 1);
}

} // namespace

KxAsioDriver::KxAsioDriver(IUnknown* outer, HRESULT* result)
    : KxComObject(getDriverNameW(), outer), mSettingsKey(settingsKeyPath())
{
    if (result)
        *result = S_OK;
    mSettings.PerformanceMode = kDefaultPerformanceMode;
    mSettings.totalLatency = kDefaultTotalLatency;
    mSettings.BufferSize = kDefaultBufferSize;
    mSettings.bufferCount = 2;
    mSettings.format = {kNoDeviceRate, 2, 2, 24, 24, 0};
    mInputLatency = kDefaultInputLatencyBuffers * mSettings.BufferSize;
    mOutputLatency = mSettings.BufferSize;
    KxString text;
    mSettingsKey.getString("LastVendor", text, "");
    copyText(mLastVendor, text);
    mSettingsKey.getString("LastProduct", text, "");
    copyText(mLastProduct, text);
    int32_t count = 0;
    mSettingsKey.getNumber("LastInputs", count, kDefaultChannels);
    mSettings.format.InChannels = boundedChannels(count);
    mSettingsKey.getNumber("LastOutputs", count, kDefaultChannels);
    mSettings.format.OutChannels = boundedChannels(count);
    fileVersionString();
    OutputDebugStringA("KxAsioDriver::KxAsioDriver\n");
}

// Detached and without buffers before the devices go.
KxAsioDriver::~KxAsioDriver()
{
    stop();
    disposeBuffers();
    mOutputs.release();
    mInputs.release();
    delete mManager;
    mManager = nullptr;
}

KxComObject* KxAsioDriver::CreateInstance(IUnknown* outer, HRESULT* result)
{
    return new (std::nothrow) KxAsioDriver(outer, result);
}

HRESULT STDMETHODCALLTYPE KxAsioDriver::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (object && IsEqualGUID(riid, kDriverClassId))
        return answerInterface(static_cast<IASIO*>(this), object);
    return KxComObject::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE KxAsioDriver::QueryInterface(REFIID riid, void** object)
{
    return owner()->QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE KxAsioDriver::AddRef()
{
    return owner()->AddRef();
}

ULONG STDMETHODCALLTYPE KxAsioDriver::Release()
{
    return owner()->Release();
}

KxWinDevice* KxAsioDriver::currentDevice() const
{
    return mManager ? mManager->current() : nullptr;
}

ASIOBool ASIO_METHOD KxAsioDriver::init(void* sysHandle)
{
    mHostWindow = sysHandle;
    if (mInitialized)
        return ASIOTrue;
    if (!mManager) {
        mManager = new KxDeviceManager(this);
        mManager->initialScan();
    }
    formatToBuffer(mErrorText, sizeof(mErrorText), "%s", kNoHardware);
    if (KxWinDevice* device = currentDevice()) {
        device->getDeviceSettings(mSettings);
    } else {
        int32_t count = 0;
        mSettings.format.Frequency = kNoDeviceRate;
        mSettingsKey.getNumber("LastInputs", count, kDefaultChannels);
        mSettings.format.InChannels = boundedChannels(count);
        mSettingsKey.getNumber("LastOutputs", count, kDefaultChannels);
        mSettings.format.OutChannels = boundedChannels(count);
    }
    mSettingsKey.setNumber("LastInputs", mSettings.format.InChannels);
    mSettingsKey.setNumber("LastOutputs", mSettings.format.OutChannels);
    updateLatencies(false);
    mInitialized = true;
    return ASIOTrue;
}

void ASIO_METHOD KxAsioDriver::getDriverName(char* name)
{
    if (!name)
        return;
    std::memset(name, 0, kNameBytes);
    std::strncpy(name, ::getDriverName(), kNameBytes - 1);
}

int32_t ASIO_METHOD KxAsioDriver::getDriverVersion()
{
    return static_cast<int32_t>(KX_DRIVER_VERSION);
}

void ASIO_METHOD KxAsioDriver::getErrorMessage(char* text)
{
    if (text)
        formatToBuffer(text, 124, "%s", mErrorText);
}

ASIOError ASIO_METHOD KxAsioDriver::start()
{
    mHostActive = true;
    if (!mCallbacks || mResetPending)
        return ASE_NotPresent;
    mRunning = false;
    mOutputsReady = true;
    mBufferIndex = 0;
    resetClock();
    mRunning = true;
    startDeviceStreaming();
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::stop()
{
    mRunning = false;
    if (mManager)
        mManager->stopStreaming();
    return ASE_OK;
}

// Hosts are given even channel counts, and never no outputs.
ASIOError ASIO_METHOD KxAsioDriver::getChannels(int32_t* numInputs, int32_t* numOutputs)
{
    auto inputs = static_cast<int32_t>(mSettings.format.InChannels);
    auto outputs = static_cast<int32_t>(mSettings.format.OutChannels);
    if (outputs == 0)
        outputs = 2;
    inputs += inputs & 1;
    outputs += outputs & 1;
    if (numInputs)
        *numInputs = inputs;
    if (numOutputs)
        *numOutputs = outputs;
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::getLatencies(int32_t* inputLatency, int32_t* outputLatency)
{
    if (inputLatency)
        *inputLatency = static_cast<int32_t>(mInputLatency);
    if (outputLatency)
        *outputLatency = static_cast<int32_t>(mOutputLatency);
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::getBufferSize(int32_t* minSize, int32_t* maxSize,
                                                  int32_t* preferredSize, int32_t* granularity)
{
    mHostActive = true;
    auto size = static_cast<int32_t>(mSettings.BufferSize);
    if (minSize)
        *minSize = size;
    if (maxSize)
        *maxSize = size;
    if (preferredSize)
        *preferredSize = size;
    if (granularity)
        *granularity = 0;
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::getSampleRate(ASIOSampleRate* sampleRate)
{
    if (sampleRate)
        *sampleRate = mSettings.format.Frequency;
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::getClockSources(ASIOClockSource* clocks, int32_t* count)
{
    if (clocks) {
        std::memset(clocks, 0, sizeof(*clocks));
        clocks->index = 0;
        clocks->associatedChannel = -1;
        clocks->associatedGroup = -1;
        clocks->isCurrentSource = ASIOTrue;
        std::strcpy(clocks->name, "Hardware");
    }
    if (count)
        *count = 1;
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::setClockSource(int32_t reference)
{
    return reference == 0 ? ASE_OK : ASE_NotPresent;
}

ASIOError ASIO_METHOD KxAsioDriver::getSamplePosition(ASIOSamples* position,
                                                      ASIOTimeStamp* timeStamp)
{
    ASIOTime time;
    double rate = mLastReportedRate;
    mClock.fillTime(time, rate);
    if (position)
        *position = time.timeInfo.samplePosition;
    if (timeStamp)
        *timeStamp = time.timeInfo.systemTime;
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::getChannelInfo(ASIOChannelInfo* info)
{
    int32_t inputs = 0, outputs = 0;
    getChannels(&inputs, &outputs);
    if (!info || info->channel < 0 || info->channel >= (info->isInput ? inputs : outputs))
        return ASE_InvalidParameter;
    std::memset(info->name, 0, sizeof(info->name));
    info->type = ASIOSTInt32LSB;
    info->channelGroup = 0;
    const int32_t* active = info->isInput ? mActiveInputs : mActiveOutputs;
    int32_t activeCount = info->isInput ? mActiveInputCount : mActiveOutputCount;
    info->isActive = ASIOFalse;
    for (int32_t i = 0; i < activeCount; ++i)
        if (active[i] == info->channel)
            info->isActive = ASIOTrue;
    formatToBuffer(info->name, sizeof(info->name), "%s %d", info->isInput ? "In" : "Out",
                   info->channel + 1);
    return ASE_OK;
}

ASIOError ASIO_METHOD KxAsioDriver::disposeBuffers()
{
    mCallbacks = nullptr;
    mPrivateCallback = nullptr;
    mPrivateUserValue = 0;
    stop();
    mActiveInputCount = 0;
    mActiveOutputCount = 0;
    return ASE_OK;
}

void KxAsioDriver::resetClock()
{
    mClock.reset(static_cast<int32_t>(mSettings.BufferSize),
                 static_cast<int32_t>(mSettings.format.Frequency));
}

void KxAsioDriver::startDeviceStreaming()
{
    if (mManager)
        mManager->startStreaming(mSettings);
}

void KxAsioDriver::restartIfRunning()
{
    if (currentDevice() && mRunning)
        startDeviceStreaming();
    else
        stop();
}

void KxAsioDriver::onDeviceListChanged()
{
    if (mPanel)
        mPanel->onDeviceListChanged();
}
