// The mixer state from user mode: applied against the stored layout, kept, saved and announced;
// a change of the clock choice resets the device. PASSIVE_LEVEL, under the device mutex.
#include "kernel/device/kx_device.h"
#include "kernel/device/uac_mixer.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/notifications.h"

void KxDevice::setMixerLayout(UacMixerLayout* layout)
{
    layout->resetAnswer = 0;
    bool changed = false;
    bool reconfigure = false;
    UacMixer::applyLayout(m_cKernelDevice, mDeviceDescriptor.idVendor, mDeviceDescriptor.idProduct,
                          mMixerLayout, *layout, changed, reconfigure);
    if (changed) {
        mMixerLayout = *layout;
        saveSettings();
        stcNotify(KXNOTIFY_SETTINGS_CHANGED, 0);
    }
    if (!reconfigure || !m_cKernelDevice)
        return;
    mbStreamingSuspended = false;
    stopStreaming(true);
    setClockSourceRequest();
    setClockSourceRequest();
    m_cKernelDevice->resetDevice();
    layout->resetAnswer = 1;
    setClockSourceRequest();
    setClockSourceRequest();
}
