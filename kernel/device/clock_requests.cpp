// The requests that tell a device its sampling frequency: the frequency control of each direction,
// the clock register of one product and the clock source of another.
//
// PASSIVE_LEVEL under the device mutex; every request goes through the kernel device.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr LONG kRequestTries = 5;
constexpr UCHAR kSetCur = 0x01;

// The clock register: written, then read back into the same byte.
constexpr UCHAR kClockRegisterWrite = 0x01;
constexpr UCHAR kClockRegisterRead = 0x81;
constexpr USHORT kClockRegisterValue = 0x00F0;
constexpr USHORT kClockRegisterWriteIndex = 0x01F0;
constexpr USHORT kClockRegisterReadIndex = 0;
constexpr ULONG kClockRegisterTries = 5;
constexpr ULONG kClockRegisterSettleMs = 20;

struct ClockCode {
    ULONG rate;
    UCHAR code;
};
constexpr ClockCode kClockCodes[] = {{32000, 194}, {44100, 193}, {48000, 192}};

// The clock source device: its input choice is its clock choice.
constexpr UCHAR kExternalClockSelection = 2;
constexpr USHORT kClockSelectorIndex = 0x0500;
constexpr UCHAR kExternalClock = 2;
constexpr UCHAR kSyncFromDevice = 2;

} // namespace

bool KxDevice::setClockRegister(UCHAR code)
{
    if (usbId() != Products::kClockRegisterDevice) {
        return false;
    }
    for (ULONG attempt = 0; attempt < kClockRegisterTries; ++attempt) {
        UCHAR value = code;
        ULONG length = sizeof(value);
        NTSTATUS status = m_cKernelDevice->deviceRequest(
            KX_REQUEST_OUT, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE, kClockRegisterWrite,
            kClockRegisterValue, kClockRegisterWriteIndex, &value, length, false, kRequestTries,
            false);
        sleep(kClockRegisterSettleMs);
        if (!NT_SUCCESS(status)) {
            continue;
        }
        length = sizeof(value);
        status = m_cKernelDevice->deviceRequest(KX_REQUEST_IN, KX_REQUEST_VENDOR,
                                                KX_RECIPIENT_DEVICE, kClockRegisterRead,
                                                kClockRegisterValue, kClockRegisterReadIndex,
                                                &value, length, false, kRequestTries, false);
        if (NT_SUCCESS(status)) {
            return true;
        }
    }
    return false;
}

// Only the three base rates have a code; other rates leave the register alone.
void KxDevice::setClockRegisterForRate(ULONG rate)
{
    for (const ClockCode& row : kClockCodes) {
        if (row.rate == rate) {
            setClockRegister(row.code);
        }
    }
}

bool KxDevice::setFrequencyIn(ULONG rate)
{
    return m_cKernelDevice->xmosSetFrequency(m_pcInPipeIsoc, m_pcInPipeBulk, rate, mDeviceSpecific);
}

bool KxDevice::setFrequencyOut(ULONG rate)
{
    return m_cKernelDevice->xmosSetFrequency(m_pcOutPipe, m_pcOutPipeBulk, rate, mDeviceSpecific);
}

void KxDevice::setClockSourceRequest()
{
    const ULONG rate = mSettings.format.Frequency;
    if (mMixerLayout.in.selection == kExternalClockSelection) {
        UCHAR source = kExternalClock;
        classSetCur(0, kClockSelectorIndex, &source, sizeof(source));
    }
    const bool fromDevice = mMixerLayout.sync.current == kSyncFromDevice;
    setFrequencyIn(rate);
    setFrequencyIn(fromDevice ? 0 : rate);
    setFrequencyOut(rate);
    setFrequencyOut(fromDevice ? 0 : rate);
}

// A class SET_CUR to an interface; a failure is not acted on.
void KxDevice::classSetCur(USHORT wValue, USHORT wIndex, void* data, ULONG length)
{
    m_cKernelDevice->deviceRequest(KX_REQUEST_OUT, KX_REQUEST_CLASS, KX_RECIPIENT_INTERFACE,
                                   kSetCur, wValue, wIndex, data, length, false, kRequestTries,
                                   false);
}
