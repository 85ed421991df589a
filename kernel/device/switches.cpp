// The clock and digital-interface choices and the performance mode, each carried out on the
// device at once for the vendor-protocol products with streaming suspended around the change.
// PASSIVE_LEVEL, under the device mutex.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_mme_link.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/notifications.h"

namespace {

constexpr ULONG kLowestPerformanceMode = 1;
constexpr ULONG kHighestPerformanceMode = 6;

} // namespace

ULONG KxDevice::setClockSource(ULONG value)
{
    ClockSettings& clock = mSettings.clock;
    if (value != clock.ClockSource) {
        clock.setClockSource(value);
        ClockSettings::validate(clock, mDeviceSpecific);
        if (isVendorProtocolDevice()) {
            UCHAR layout = mLx5xData.layoutBits();
            bool wasRunning = suspendStreaming();
            updateWzInputSelector(nullptr);
            resumeAfterSwitchPoll(wasRunning, layout);
        }
    }
    return clock.ClockSource;
}

// At high speed the device has no USB1 mode to switch: the value is only stored.
ULONG KxDevice::setUSB1Mode(ULONG value)
{
    ClockSettings& clock = mSettings.clock;
    if (value != clock.USB1Mode) {
        clock.USB1Mode = value;
        if (isVendorProtocolDevice() && !isHighSpeed()) {
            UCHAR layout = mLx5xData.layoutBits();
            bool wasRunning = suspendStreaming();
            updateWzInputSelector(nullptr);
            resumeAfterSwitchPoll(wasRunning, layout);
        }
    }
    return clock.USB1Mode;
}

ULONG KxDevice::setDigitalOutMode(ULONG value)
{
    ClockSettings& clock = mSettings.clock;
    if (value != clock.DigitalOutMode) {
        clock.DigitalOutMode = value;
        ClockSettings::validate(clock, mDeviceSpecific);
        if (isVendorProtocolDevice()) {
            whileSuspended([this] { writeDigitalFormat(); });
        }
    }
    return clock.DigitalOutMode;
}

// Saving is the caller's.
NTSTATUS KxDevice::setPerformanceMode(ULONG mode)
{
    if (mode < kLowestPerformanceMode || mode > kHighestPerformanceMode)
        return STATUS_INVALID_PARAMETER;
    if (mode != mSettings.PerformanceMode) {
        mSettings.PerformanceMode = mode;
        deviceSettingsValidate(mSettings, mDeviceSpecific);
        stcNotify(KXNOTIFY_PERFORMANCE_MODE, mode);
    }
    return STATUS_SUCCESS;
}

// The end of every configuration: the settings made consistent. The MME link tells its client
// about them once it exists.
void KxDevice::applySettings()
{
    deviceSettingsValidate(mSettings, mDeviceSpecific);
    if (m_cKernelDevice)
        m_cKernelDevice->mmeAttachment().query(KXMME_QUERY_SETTINGS_CHANGED, 0);
}
