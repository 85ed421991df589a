// Which device is current: the remembered one, the user's choice, and the reactions to
// removal, stream breaks and rate changes.
#include "asio/driver/asio_driver.h"
#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"
#include "shared/usb_id.h"

#include <cstring>

namespace {

constexpr DWORD kResetSettleMs = 200;
constexpr UsbId kRestartAfterReset[] = {{0x0A4A, 0x6A02}, {0x0A4A, 0xF1A0}};

// Devices that start streaming again by themselves after a reset.
bool restartsAfterReset(const KxWinDevice& device)
{
    if (UsbId{device.vid(), device.pid()}.isVendorProtocolDevice())
        return true;
    for (const UsbId& id : kRestartAfterReset)
        if (id.isProduct(device.vid(), device.pid()))
            return true;
    return false;
}

} // namespace

bool KxDeviceManager::selectDeviceAt(int32_t index)
{
    return selectDevice(deviceAt(index), false);
}

bool KxDeviceManager::selectDevice(KxWinDevice* device, bool quiet)
{
    // The list check comes first, so open() is called only on a device the manager holds. A
    // failure here leaves the current device and its stream untouched.
    if (!listed(device) || !device->open(true))
        return false;
    // Worked out before stopStreaming(), which clears mStreaming. The stop must also come before
    // mCurrent changes, because it acts on whatever device mCurrent names. Choosing the current
    // device again leaves its stream running but still notifies the driver.
    bool restart = device != mCurrent && mStreaming;
    if (restart)
        stopStreaming();
    mCurrent = device;
    saveCurrent();
    if (restart)
        startStreaming(mDriver->settings());
    mDriver->onDeviceSelected(quiet);
    return true;
}

// Answers whether the device (or none) became current.
bool KxDeviceManager::becomeCurrent(KxWinDevice* device)
{
    // False means either that nothing changed or that the device would not open; mCurrent keeps
    // its value in both cases. Null skips the open and clears the selection.
    if (device == mCurrent || (device && !device->open(true)))
        return false;
    mCurrent = device;
    saveCurrent();
    mDriver->onDeviceSelected(false);
    return true;
}

void KxDeviceManager::setCurrent(KxWinDevice* device)
{
    if (!becomeCurrent(device))
        return;
    // mStreaming may still be true from a device that was removed or reset, so the new one takes
    // over the stream here.
    if (mStreaming && mCurrent)
        startStreaming(mDriver->settings());
    mDriver->restartIfRunning();
}

void KxDeviceManager::setCurrentAndStart(KxWinDevice* device, bool start)
{
    becomeCurrent(device);
    if (start)
        mDriver->start();
}

void KxDeviceManager::saveCurrent()
{
    // With no current device the stored identity is left alone, so clearing the selection does not
    // forget the last device.
    if (!mCurrent)
        return;
    const AsioRegistry& key = mDriver->settingsKey();
    key.setNumber("CURRENT_DEV_VID", mCurrent->vid());
    key.setNumber("CURRENT_DEV_PID", mCurrent->pid());
    key.setString("CURRENT_DEV_NAME", mCurrent->productName());
    key.setNumber("CURRENT_DEV_DEVINST", mCurrent->devInst());
}

void KxDeviceManager::startStreaming(const DeviceSettings& settings)
{
    // Set even without a device, so that a device that becomes current later through setCurrent()
    // is started.
    mStreaming = true;
    if (!mCurrent)
        return;
    mCurrent->setCurrentFormat(settings);
    mCurrent->setStreaming(mDriver, &settings);
}

void KxDeviceManager::stopStreaming()
{
    mStreaming = false;
    if (mCurrent)
        mCurrent->setStreaming(nullptr, nullptr);
}

// The first pass looks for the remembered instance and takes it only when its identity still
// matches; a second pass goes on after it (not from the start) for the same identity.
KxWinDevice* KxDeviceManager::rememberedDevice() const
{
    const AsioRegistry& key = mDriver->settingsKey();
    int32_t vid = -1, pid = -1, devInst = 0;
    KxString name;
    bool complete = key.getNumber("CURRENT_DEV_VID", vid, -1);
    complete &= key.getNumber("CURRENT_DEV_PID", pid, -1);
    complete &= key.getString("CURRENT_DEV_NAME", name, "");
    complete &= key.getNumber("CURRENT_DEV_DEVINST", devInst, 0);
    // All four values must have been read; a partial record counts as no remembered device.
    if (!complete)
        return nullptr;
    auto matches = [&](KxWinDevice* device) {
        // productName() applies the display name here just as it did when saveCurrent() stored the
        // string, so the two compare alike.
        return device->vid() == uint16_t(vid) && device->pid() == uint16_t(pid) &&
               std::strcmp(device->productName().c_str(), name.c_str()) == 0;
    };
    int32_t index = 0;
    for (; index < deviceCount(); ++index) {
        KxWinDevice* device = deviceAt(index);
        if (device->devInst() != uint32_t(devInst))
            continue;
        if (matches(device))
            return device;
        break;
    }
    for (++index; index < deviceCount(); ++index)
        if (matches(deviceAt(index)))
            return deviceAt(index);
    return nullptr;
}

void KxDeviceManager::selectRemembered()
{
    // Removing a device that was not current ends here and leaves the selection as it is.
    if (mCurrent)
        return;
    KxWinDevice* candidate = rememberedDevice();
    if (!candidate)
        candidate = deviceAt(0);
    setCurrent(candidate);
}

void KxDeviceManager::removeDevice(KxWinDevice* device)
{
    {
        MutexLock lock(mMutex);
        if (!listed(device))
            return;
        device->close(false);
        if (device == mCurrent)
            mCurrent = nullptr;
        // The extra reference keeps the object alive through the list change and the driver's
        // notification, until release() below.
        device->retain();
        mDevices.remove(device);
        mDriver->onDeviceListChanged();
        device->release();
    }
    // Runs after the lock's scope has ended, because it may open another device and call into the
    // driver.
    selectRemembered();
}

void KxDeviceManager::removeByDevInst(uint32_t devInst)
{
    removeDevice(findByDevInst(devInst));
}

bool KxDeviceManager::mayRemove(uint32_t devInst) const
{
    // An unknown device may go; a known one only while isOpen(false) answers false.
    KxWinDevice* device = findByDevInst(devInst);
    return !device || !device->isOpen(false);
}

void KxDeviceManager::resetDevice(KxWinDevice* device)
{
    if (!device)
        return;
    // Copied before the calls below reach the driver, so the restart follows the state at the time
    // of the reset.
    bool wasStreaming = mStreaming;
    device->setStreaming(nullptr, nullptr);
    // Blocks the calling thread for 200 ms after the stream is detached. A device that is not
    // current needs nothing more.
    Sleep(kResetSettleMs);
    if (device != mCurrent)
        return;
    // becomeCurrent() refuses the device that is already current, so the selection is cleared
    // first; otherwise the calls below would neither reopen the device nor notify the driver.
    setCurrent(nullptr);
    if (restartsAfterReset(*device))
        setCurrentAndStart(device, wasStreaming);
    else
        setCurrent(device);
}

void KxDeviceManager::onRateChanged(KxWinDevice* device, uint32_t rate)
{
    mDriver->onRateChanged(device, rate);
}
