// Handlers of the control interface that answer from the device's own records. Each runs after
// its row's checks, under the device mutex, with the system buffer zeroed beyond the input.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ioctl_table.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/version.h"

namespace {

template <typename T>
T* answer(KxIoRequest& r)
{
    r.mInformation = sizeof(T);
    return static_cast<T*>(r.mpSystemBuffer);
}

void answerWord(KxIoRequest& r, ULONG value)
{
    *answer<ULONG>(r) = value;
}

// Zero-filled, cut to the buffer with a zero as its last byte.
void answerName(KxIoRequest& r, const char* name)
{
    auto* buffer = static_cast<char*>(r.mpSystemBuffer);
    RtlZeroMemory(buffer, r.mLength);
    ULONG i = 0;
    for (; i + 1 < r.mLength && i < kDisplayNameLength && name[i]; ++i)
        buffer[i] = name[i];
    ULONG copied = i + 1; // with the terminating zero
    r.mInformation = copied < r.mLength ? copied : r.mLength;
}

} // namespace

void KxIoctlHandlers::getVendorString(KxIoRequest& r)
{
    answerName(r, r.mpDevice->vendorName());
}

void KxIoctlHandlers::getProductString(KxIoRequest& r)
{
    answerName(r, r.mpDevice->productName());
}

void KxIoctlHandlers::getDeviceDescription(KxIoRequest& r)
{
    r.mpDevice->fillDeviceInfo(*answer<USBDeviceInfo>(r));
}

void KxIoctlHandlers::getDeviceSettings(KxIoRequest& r)
{
    r.mpDevice->getDeviceSettings(answer<DeviceSettings>(r));
}

void KxIoctlHandlers::getInterfaceVersion(KxIoRequest& r)
{
    answerWord(r, KX_INTERFACE_VERSION);
}

void KxIoctlHandlers::getMixerState(KxIoRequest& r)
{
    r.mpDevice->getMixerLayout(answer<UacMixerLayout>(r));
}

void KxIoctlHandlers::setHubMode(KxIoRequest& r)
{
    answerWord(r, r.mpDevice->setBehindUsb2Hub());
}

void KxIoctlHandlers::getDeviceDescriptor(KxIoRequest& r)
{
    *answer<USBDeviceDescriptor>(r) = r.mpDevice->deviceDescriptor();
}

void KxIoctlHandlers::getHighSpeed(KxIoRequest& r)
{
    answerWord(r, r.mpDevice->isHighSpeed() ? 1 : 0);
}

void KxIoctlHandlers::getDriverVersion(KxIoRequest& r)
{
    answerWord(r, KX_DRIVER_VERSION);
}

void KxIoctlHandlers::countClientFiles(KxIoRequest& r)
{
    answerWord(r, r.mpDeviceFile ? r.mpDevice->countFilesInGroup(r.mpDeviceFile) : 0);
}

void KxIoctlHandlers::getFileCount(KxIoRequest& r)
{
    answerWord(r, r.mpDevice->getFileCount());
}

void KxIoctlHandlers::readStatusByte(KxIoRequest& r)
{
    r.mpDevice->readInterruptByte(answer<KxStatusByteAnswer>(r));
}

void KxIoctlHandlers::getPeakLevels(KxIoRequest& r)
{
    r.mpDevice->getPeakLevels(static_cast<UCHAR*>(r.mpSystemBuffer));
    r.mInformation = KX_PEAK_LEVEL_BYTES;
}

void KxIoctlHandlers::getLevelInfoEx(KxIoRequest& r)
{
    r.mpDevice->getLevelInfoEx(static_cast<LONG*>(r.mpSystemBuffer));
    r.mInformation = KX_LEVEL_INFO_EX_BYTES;
}
