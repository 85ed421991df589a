// Opening and closing a device of the kernel driver, its first reading, and its requests.
#include "asio/driver/win_device.h"

#include "asio/driver/asio_interface.h"

#include "shared/control_interface.h"
#include "shared/property_request.h"
#include "shared/usb_id.h"
#include "shared/version.h"

#include <cstring>
#include <new>

namespace {

constexpr char kStreamOpenSuffix[] = "\\IO_ASIO";
constexpr uint32_t kStringBytes = 256;
constexpr uint32_t kDefaultTriggerFrames = 256;
constexpr uint32_t kStatusCancelled = 0xC0000120;
constexpr int32_t kStatusByteCancelled = -2000;
constexpr uint8_t kDirectionIn = 0x80;

// Which layouts describe a mixer at all.
bool describesMixer(const UacMixerLayout& layout)
{
    return layout.out.groupCount != 0 || layout.in.groupCount != 0 ||
           layout.monitor.groupCount != 0 || layout.sync.count != 0 ||
           layout.monitoringSwitchPresent != 0;
}

HANDLE openPath(const char* path)
{
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

} // namespace

KxWinDevice::KxWinDevice(HWND managerWindow, const char* interfacePath, uint32_t devInst)
    : KxDeviceProxy(devInst), mWow64(isWow64()), mRings(reinterpret_cast<uintptr_t>(this)),
      mPath(interfacePath), mManagerWindow(managerWindow)
{
    char name[48];
    formatToBuffer(name, sizeof(name), "KxDeviceMutex_%d", static_cast<int32_t>(devInst));
    mMutex.create(name, false, false);
    resetClientBlock(kDefaultTriggerFrames);
}

KxWinDevice::~KxWinDevice()
{
    close(false);
}

void* KxWinDevice::operator new(size_t size)
{
    void* block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void KxWinDevice::operator delete(void* block)
{
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}

bool KxWinDevice::request(HANDLE file, DWORD code, const void* input, DWORD inputSize, void* output,
                          DWORD outputSize, DWORD* returned)
{
    DWORD count = 0;
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BOOL done = DeviceIoControl(file, code, const_cast<void*>(input), inputSize, output, outputSize,
                                &count, nullptr);
    if (returned)
        *returned = count;
    return done != FALSE;
}

bool KxWinDevice::readWord(DWORD code, uint32_t& word)
{
    return request(mMainHandle, code, nullptr, 0, &word, sizeof(word));
}

void KxWinDevice::readString(DWORD code, KxString& text)
{
    char buffer[kStringBytes] = {};
    if (request(mMainHandle, code, nullptr, 0, buffer, kStringBytes - 1))
        text.assign(buffer);
}

// A device whose kernel driver speaks another interface version is never opened again: its
// records may not mean what this side thinks.
bool KxWinDevice::open(bool withStreamHandle)
{
    MutexLock lock(mMutex);
    if (mWrongInterface)
        return false;
    if (mMainHandle == INVALID_HANDLE_VALUE) {
        mMainHandle = openPath(mPath.c_str());
        if (mMainHandle != INVALID_HANDLE_VALUE)
            startNotifyThread();
    }
    if (withStreamHandle && mMainHandle != INVALID_HANDLE_VALUE) {
        if (mStreamHandle == INVALID_HANDLE_VALUE) {
            KxString streamPath(mPath);
            streamPath.append(kStreamOpenSuffix);
            mStreamHandle = openPath(streamPath.c_str());
        }
        uint32_t processId = GetCurrentProcessId();
        request(mStreamHandle, KXIOCTL_SET_CLIENT_ID, nullptr, 0, &processId, sizeof(processId));
    }
    return isOpen(withStreamHandle);
}

bool KxWinDevice::isOpen(bool withStreamHandle)
{
    return mMainHandle != INVALID_HANDLE_VALUE &&
           (!withStreamHandle || mStreamHandle != INVALID_HANDLE_VALUE);
}

// Detaching first, so that the kernel no longer serves the block when its handle goes.
void KxWinDevice::close(bool keepMainHandle)
{
    MutexLock lock(mMutex);
    if (mStreamHandle != INVALID_HANDLE_VALUE) {
        setStreaming(nullptr, nullptr);
        stopBufferSwitchThread();
        CloseHandle(mStreamHandle);
        mStreamHandle = INVALID_HANDLE_VALUE;
    }
    if (keepMainHandle || mMainHandle == INVALID_HANDLE_VALUE)
        return;
    stopNotifyThread();
    mSharedView = nullptr;
    mRings.setInputRing(nullptr);
    CloseHandle(mMainHandle);
    mMainHandle = INVALID_HANDLE_VALUE;
}

bool KxWinDevice::initialize()
{
    if (!open(false))
        return false;
    readString(KXIOCTL_GET_VENDOR_STRING, mVendorName);
    readString(KXIOCTL_GET_PRODUCT_STRING, mProductName);
    request(mMainHandle, KXIOCTL_GET_DEVICE_DESCRIPTION, nullptr, 0, &mInfo, sizeof(mInfo));
    if (!mapSharedBlock()) {
        close(false);
        return false;
    }
    readWord(KXIOCTL_GET_DRIVER_VERSION, mDriverVersion);
    checkInterfaceVersion();
    detectUsb2Hub();
    uint32_t highSpeed = 0;
    if (readWord(KXIOCTL_GET_HIGH_SPEED, highSpeed))
        mHighSpeed = highSpeed != 0;
    OBXRequest name{};
    name.mCommand = OBX_GetDeviceName;
    if (obxRequest(&name)) {
        name.mPayload[OBX_PAYLOAD_BYTES - 1] = 0;
        mDeviceName.assign(reinterpret_cast<const char*>(name.mPayload));
    }
    return KxDeviceProxy::initialize();
}

// The view's address comes back in the result's low word (its whole width natively).
bool KxWinDevice::mapSharedBlock()
{
    TgIOCTL map{sizeof(TgIOCTL), TGIOCTL_MAP_TO_USER, TGIOCTL_MEMORY_TYPE_SHARED_BLOCK,
                KX_SHARED_VIEW_BYTES, 0};
    if (!request(mMainHandle, KXIOCTL_GENERIC_REQUEST, nullptr, 0, &map, sizeof(map)))
        map.mResult = 0;
    auto address = static_cast<uintptr_t>(map.mResult);
    if (address == 0)
        return false;
    mSharedView = reinterpret_cast<const AudioSM*>(address + 8);
    mRings.setInputRing(mSharedView);
    return true;
}

// A mismatch closes the device but keeps it listed, so that the user is told once.
bool KxWinDevice::checkInterfaceVersion()
{
    uint32_t version = 0;
    readWord(KXIOCTL_GET_INTERFACE_VERSION, version);
    if (version == KX_INTERFACE_VERSION)
        return true;
    close(false);
    if (!mWrongInterface) {
        mWrongInterface = true;
        MessageBoxA(nullptr,
                    version < KX_INTERFACE_VERSION
                        ? "There is a old USB driver installed. Please install the "
                          "corresponding new USB driver."
                        : "There is a newer USB driver installed. Please install the "
                          "corresponding new ASIO driver.",
                    "Error", MB_OK | MB_ICONERROR);
    }
    return false;
}

bool KxWinDevice::getDeviceSettings(DeviceSettings& settings)
{
    settings = DeviceSettings{};
    DWORD returned = 0;
    return request(mMainHandle, KXIOCTL_GET_DEVICE_SETTINGS, nullptr, 0, &settings,
                   sizeof(settings), &returned) &&
           returned == sizeof(settings);
}

bool KxWinDevice::getMixerLayout(UacMixerLayout& layout)
{
    layout = UacMixerLayout{};
    if (mMainHandle == INVALID_HANDLE_VALUE)
        return false;
    return request(mStreamHandle, KXIOCTL_GET_MIXER_STATE, nullptr, 0, &layout, sizeof(layout)) &&
           describesMixer(layout);
}

// The record travels as the request's buffer; the kernel's answer comes back into it.
bool KxWinDevice::setMixerLayout(UacMixerLayout& layout)
{
    if (mMainHandle == INVALID_HANDLE_VALUE)
        return false;
    return request(mStreamHandle, KXIOCTL_SET_MIXER_STATE, nullptr, 0, &layout, sizeof(layout));
}

bool KxWinDevice::vendorRequest(uint8_t direction, uint8_t type, uint8_t recipient,
                                uint8_t requestCode, uint16_t value, uint16_t index,
                                uint16_t length, void* data)
{
    size_t size = sizeof(VENDOR_OR_CLASS_REQUEST) + length;
    auto* buffer = new uint8_t[size]();
    VENDOR_OR_CLASS_REQUEST head{static_cast<uint8_t>(direction | type | recipient), requestCode,
                                 value, index, length};
    std::memcpy(buffer, &head, sizeof(head));
    if (data && length)
        std::memcpy(buffer + sizeof(head), data, length);
    bool done =
        request(mMainHandle, KXIOCTL_STD_VENDOR_REQUEST, buffer, DWORD(size), buffer, DWORD(size));
    if (done && direction == kDirectionIn && data && length)
        std::memcpy(data, buffer + sizeof(head), length);
    delete[] buffer;
    return done;
}

bool KxWinDevice::obxRequest(OBXRequest* obx)
{
    if (!obx || mMainHandle == INVALID_HANDLE_VALUE)
        return false;
    return request(mMainHandle, KXIOCTL_OBX_REQUEST, obx, sizeof(*obx), obx, sizeof(*obx));
}

uint32_t KxWinDevice::getPerformanceMode()
{
    OBXRequest obx{};
    obx.mCommand = OBX_GetPerformanceMode;
    uint32_t mode = 0;
    if (obxRequest(&obx))
        std::memcpy(&mode, obx.mPayload, sizeof(mode));
    return mode;
}

uint32_t KxWinDevice::setPerformanceMode(uint32_t mode)
{
    OBXRequest obx{};
    obx.mCommand = OBX_SetPerformanceMode;
    std::memcpy(obx.mPayload, &mode, sizeof(mode));
    return obxRequest(&obx) ? mode : 0;
}

uint32_t KxWinDevice::countClientFiles()
{
    uint32_t count = 0;
    if (mMainHandle == INVALID_HANDLE_VALUE ||
        !request(mStreamHandle, KXIOCTL_COUNT_CLIENT_FILES, nullptr, 0, &count, sizeof(count)))
        return 0;
    return count;
}

uint32_t KxWinDevice::getFileCount()
{
    uint32_t count = 0;
    if (mMainHandle == INVALID_HANDLE_VALUE ||
        !request(mStreamHandle, KXIOCTL_GET_FILE_COUNT, nullptr, 0, &count, sizeof(count)))
        return 0;
    return count;
}

int32_t KxWinDevice::readStatusByte(uint8_t* status)
{
    if (!status)
        return ASE_InvalidParameter;
    *status = 0;
    if (mMainHandle == INVALID_HANDLE_VALUE)
        return ASE_NotPresent;
    KxStatusByteAnswer answer{};
    if (!request(mMainHandle, KXIOCTL_READ_STATUS_BYTE, nullptr, 0, &answer, sizeof(answer)))
        return ASE_HWMalfunction;
    if (answer.mStatus == 0) {
        *status = answer.mByte;
        return ASE_OK;
    }
    return answer.mStatus == kStatusCancelled ? kStatusByteCancelled : ASE_HWMalfunction;
}

uint32_t KxWinDevice::extraLatency(uint32_t rate, uint32_t direction)
{
    if (direction != 1 || mHubDelayMs <= 0)
        return 0;
    return static_cast<uint32_t>(uint64_t{rate} * uint32_t(mHubDelayMs) / 1000);
}

void KxWinDevice::resetClientBlock(uint32_t triggerFrames)
{
    AudioSMClient& block = mRings.ownBlock();
    // A silent ring: a new attach plays nothing that an earlier run left in it.
    block.mRing.init(mFormat.OutChannels, mFormat.Frequency);
    block.mRing.clearRing();
    block.mTriggerFrames = static_cast<int32_t>(triggerFrames);
    block.rtsFramePosIn = -1;
    block.mAttached = 0;
    block.mTriggerTime = 0;
}
