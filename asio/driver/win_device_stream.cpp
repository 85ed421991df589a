// Attaching the own output block to the device's stream, and changing the stream format.
#include "asio/driver/asio_driver.h"
#include "asio/driver/win_device.h"

#include "shared/control_interface.h"

namespace {

constexpr DWORD kAfterRequestMs = 10;
constexpr DWORD kAfterAttachMs = 20;

bool sameFormat(const StreamFormat& a, const StreamFormat& b)
{
    return a.Frequency == b.Frequency && a.InChannels == b.InChannels &&
           a.OutChannels == b.OutChannels && a.InResolution == b.InResolution &&
           a.OutResolution == b.OutResolution && a.Configuration == b.Configuration;
}

} // namespace

// The sleeps give the kernel time to take the block before the buffer-switch thread starts.
bool KxWinDevice::setStreaming(KxAsioDriver* driver, const DeviceSettings* settings)
{
    bool succeeded = false;
    {
        MutexLock lock(mMutex);
        if (settings) {
            mDriver = driver;
        } else {
            stopBufferSwitchThread();
            mDriver = nullptr;
        }
        if (mStreamHandle == INVALID_HANDLE_VALUE)
            return false;
        bool attach = settings != nullptr;
        if (attach == mAttached)
            return true;
        KxStreamAttach record{};
        if (attach) {
            resetClientBlock(settings->BufferSize);
            record.mAttach = 1;
            record.mClientBlock = reinterpret_cast<uintptr_t>(&mRings.ownBlock());
        } else {
            stopBufferSwitchThread();
        }
        succeeded =
            request(mStreamHandle, KXIOCTL_ATTACH_STREAM, nullptr, 0, &record, sizeof(record));
        Sleep(kAfterRequestMs);
        if (succeeded) {
            mAttached = record.mAttach != 0;
            Sleep(kAfterAttachMs);
        }
        if (!attach)
            mAttached = false;
    }
    if (succeeded && mAttached)
        startBufferSwitchThread();
    return succeeded;
}

bool KxWinDevice::setStreamFormat(const StreamFormat& format, const AsioRegistry& settingsKey,
                                  DeviceSettings& settings)
{
    if (!isOpen(true))
        return false;
    if (sameFormat(format, mFormat))
        return true;
    bool wasOpen = mStreamHandle != INVALID_HANDLE_VALUE;
    bool wasAttached = mAttached;
    KxAsioDriver* driver = mDriver;
    close(true);
    StreamFormat wanted = format;
    bool succeeded =
        request(mMainHandle, KXIOCTL_SET_STREAM_FORMAT, nullptr, 0, &wanted, sizeof(wanted));
    if (wasOpen)
        open(true);
    DeviceSettings fresh;
    bool readBack = getDeviceSettings(fresh);
    if (readBack) {
        bool sameShape = fresh.BufferSize == settings.BufferSize &&
                         fresh.format.InChannels == settings.format.InChannels &&
                         fresh.format.OutChannels == settings.format.OutChannels;
        settings = fresh;
        if (wasAttached && sameShape)
            setStreaming(driver, &settings);
    }
    // The format in use before the change is remembered under its own rate; from then on the
    // cached format is the device's, so that a change back is not taken for no change.
    if (succeeded) {
        saveLastFormat(settingsKey);
        mFormat = readBack ? fresh.format : wanted;
    }
    return succeeded;
}
