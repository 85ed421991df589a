// Construction and destruction of the device object, taking the device descriptor, and the
// settings as the control requests hand them out.
#include "kernel/device/kx_device.h"

#include <cstring>

#include "kernel/device/device_settings_store.h"

KxDevice::KxDevice(KxDriverSM* driverSM, KxKernelDevice* kernelDevice, bool driverSetupActive)
    : mpDriverSM(driverSM), m_cKernelDevice(kernelDevice), mbDriverSetupActive(driverSetupActive)
{
    mRoutingIn.init();
    mRoutingOut.init();
    mSettings.clock.setDefaults();
    // Without the record the description request fails; nothing else depends on it.
    mpDeviceInfo = static_cast<USBDeviceInfo*>(kxAllocZeroed(sizeof(USBDeviceInfo)));
}

KxDevice::~KxDevice()
{
    saveSettings();
    releaseConfigurations();
    kxFree(mpDeviceInfo, sizeof(USBDeviceInfo));
    mpDeviceInfo = nullptr;
}

void KxDevice::setDeviceDescriptor(KeByteReader& reader)
{
    mDeviceDescriptor.parse(reader);
    if (mbFirstDescriptor) {
        DbgPrint("mDeviceSpecific.initDevSpec %04X %04X %d\n", mDeviceDescriptor.idVendor,
                 mDeviceDescriptor.idProduct, mDeviceSpecific.mHighSpeed);
        mDeviceSpecific.initDevSpec(mDeviceDescriptor.idVendor, mDeviceDescriptor.idProduct);
    }
    deviceSettingsInit(mSettings, mMixerLayout, mDeviceSpecific, mRoutingIn, mRoutingOut);
    if (!mbDriverSetupActive) {
        deviceSettingsLoad(mSettings, kParametersKeyPath, mDeviceSpecific, mRoutingIn, mRoutingOut);
    }
    mSupportedFormatCount = 0;
    mbFirstDescriptor = false;
}

void KxDevice::saveSettings()
{
    deviceSettingsSave(mSettings, kParametersKeyPath, mDeviceSpecific, mRoutingIn, mRoutingOut);
    mixerLayoutSave(mMixerLayout, kParametersKeyPath, mDeviceDescriptor.idVendor,
                    mDeviceDescriptor.idProduct);
}

void KxDevice::getDeviceSettings(DeviceSettings* out)
{
    *out = mSettings;
    if (out->clock.measuredDigitalRate) {
        out->format.Frequency = out->clock.measuredDigitalRate;
        mSettings.format.Frequency = out->clock.measuredDigitalRate;
    }
}

void KxDevice::getMixerLayout(UacMixerLayout* out) const
{
    *out = mMixerLayout;
}
