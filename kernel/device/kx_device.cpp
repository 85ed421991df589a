// Construction and destruction of the device object, taking the device descriptor, the settings
// as the control requests hand them out, and the private wait.
//
// Construction and destruction run at PASSIVE_LEVEL in the kernel device's add-device and removal
// paths, with no other user of the object.
#include "kernel/device/kx_device.h"

#include "kernel/device/device_settings_store.h"
#include "kernel/frame/driver_entry.h"
#include "shared/kernel/ke_registry.h"
#include "shared/kernel/ke_wait.h"

namespace {

constexpr ULONG kStartChannels = 2;
constexpr ULONG kStartBits = 16;
constexpr ULONG kDefaultLaneBits = 16;
constexpr LONG kInPoolSlots = 10;
constexpr LONG kOutPoolSlots = 4;
constexpr LONG kFeedbackPoolSlots = 10;
constexpr LONG kKeepAlivePoolSlots = 10;
constexpr PCWSTR kCPLDByteValue = L"RyoCPLDByte";
constexpr LONG kSleepWaitId = 0x5EE9;

template <typename T>
T* allocZeroed(ULONG bytes)
{
    return static_cast<T*>(kxAllocZeroed(bytes));
}

template <typename T>
void freeBlock(T*& block, ULONG bytes)
{
    if (block) {
        kxFree(block, bytes);
        block = nullptr;
    }
}

} // namespace

// Failed allocations leave their pointer null: the stream start refuses to run without the input
// buffer, a null file list reads as empty and the description request fails without its record.
KxDevice::KxDevice(KxDriverSM* driverSM, KxKernelDevice* kernelDevice, bool driverSetupActive)
    : mpDriverSM(driverSM), m_cKernelDevice(kernelDevice), mbDriverSetupActive(driverSetupActive)
{
    mDevIOIn.initHardware(kStartChannels, kStartChannels, kStartBits);
    mDevIOOut.initHardware(kStartChannels, kStartChannels, kStartBits);
    mMixerMatrix.setIdentity();
    mBlubberData.clear();
    mpDMAAudioInBuffer = allocZeroed<int32_t>(kInputConversionBytes);
    mRoutingIn.init();
    mRoutingOut.init();
    mInputFilter1 = nullptr;
    mInputFilter2 = nullptr;
    mCPLDByte = UCHAR(registryGetLong(kServiceKeyPath, kCPLDByteValue, 0) & 0xFF);
    mRtsFileSnapshot.init();
    mDmaLaneBits = kDefaultLaneBits;
    constructBulkSlots();
    mInPool.init(kInPoolSlots);
    mOutPool.init(kOutPoolSlots);
    mFeedbackPool.init(kFeedbackPoolSlots);
    mKeepAlivePool.init(kKeepAlivePoolSlots);
    mSettings.clock.setDefaults();
    mThreadBank.init(this, true);
    KeInitializeEvent(&mSleepEvent, NotificationEvent, FALSE);
    mpDeviceInfo = allocZeroed<USBDeviceInfo>(sizeof(USBDeviceInfo));
    mpMixBuffer = allocZeroed<int32_t>(kMixBufferBytes);
    mpMixBuffer2 = allocZeroed<int32_t>(kMixBufferBytes);
    mpOpenFiles = new KeObjectList;
    mbFirstDescriptor = true;
    mWz.reset(this);
}

KxDevice::~KxDevice()
{
    mWz.term();
    saveSettings();
    mRtsFiles.clear();
    mRtsFileSnapshot.clear(); // no real-time reader may keep a file that is deleted below
    if (mpOpenFiles) {
        mpOpenFiles->deleteAll();
        delete mpOpenFiles;
        mpOpenFiles = nullptr;
    }
    releaseConfigurations();
    release();
    freeBlock(mpMixBuffer, kMixBufferBytes);
    freeBlock(mpMixBuffer2, kMixBufferBytes);
    freeBlock(mpDeviceInfo, sizeof(USBDeviceInfo));
    freeBlock(mpDMAAudioInBuffer, kInputConversionBytes);
}

// The real-time thread has left its loop before the slots go. The CPLD byte outlives the driver
// in the registry.
void KxDevice::release()
{
    stopRtsThreadBank();
    registrySetLong(kServiceKeyPath, kCPLDByteValue, mCPLDByte);
    for (AudioBulkIRP& slot : mBulkIRPs) {
        slot.free();
    }
    mInPool.freeAll();
    mOutPool.freeAll();
    mFeedbackPool.freeAll();
    mKeepAlivePool.freeAll();
}

// The OUT group first, then the IN group.
void KxDevice::constructBulkSlots()
{
    for (ULONG i = kBulkSlotsPerDirection; i < kBulkSlots; ++i) {
        mBulkIRPs[i].construct(this);
    }
    for (ULONG i = 0; i < kBulkSlotsPerDirection; ++i) {
        mBulkIRPs[i].construct(this);
    }
}

// Above PASSIVE_LEVEL it returns at once.
void KxDevice::sleep(ULONG milliseconds)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        return;
    }
    KeWaitForEvent(&mSleepEvent, LONG(milliseconds), kSleepWaitId);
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
    mbMixerBuilt = false;
}

// Nothing is stored before a start has set the settings up, nor the mixer state before a
// configuration has built it: a device removed before its start would overwrite the stored
// values with empty ones.
void KxDevice::saveSettings()
{
    if (mbFirstDescriptor) {
        return;
    }
    deviceSettingsSave(mSettings, kParametersKeyPath, mDeviceSpecific, mRoutingIn, mRoutingOut);
    if (mbMixerBuilt) {
        mixerLayoutSave(mMixerLayout, kParametersKeyPath, mDeviceDescriptor.idVendor,
                        mDeviceDescriptor.idProduct);
    }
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
