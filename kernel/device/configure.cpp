// Configuration of the device object once the kernel device has selected the configuration and
// bound the pipe handles: sample layouts, converters, input post-processing, transfer pools, the
// class-compliant mixer, the HID and small-family pipes and the device controls. Ends by starting
// the device again when streaming was suspended for the configuration.
//
// PASSIVE_LEVEL under the device mutex; no stream runs.
#include "kernel/device/device_products.h"
#include "kernel/device/device_settings_store.h"
#include "kernel/device/kx_device.h"
#include "kernel/device/uac_mixer.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

// Isochronous pipes whose packets are this small carry no audio.
constexpr USHORT kSmallestAudioPacket = 32;

// Its output stays muted until told otherwise.
constexpr UsbId kMutedAtStart{0x041E, 0x3020};
constexpr UCHAR kSetCur = 0x01;
constexpr USHORT kMuteControl = 0x0100;
constexpr USHORT kMutedUnit = 0x1200;

constexpr LONG kRequestTries = 5;

bool isAudioPipe(const USBEndpoint* pipe, bool in)
{
    return pipe && (in ? pipe->isIsocDataIn() : pipe->isIsocDataOut()) &&
           pipe->mMaxPacketSize > kSmallestAudioPacket;
}

} // namespace

void KxDevice::configure(CCHAR stackSize)
{
    mSettings.clock.measuredDigitalRate = 0;
    updateWzInputSelector(nullptr);
    writeDigitalOutSelector();
    if (mbDeviceHardwareFailure) {
        return;
    }
    WM8776Load();
    deselectStreamingInterfaces();
    buildSampleLayouts();
    chooseIsoOutEncoder();
    postprocessInput();
    chooseIsoInDecoder();
    bindTransferPools(stackSize);
    unmuteAtConfiguration();
    configureMixer();
    sendRateAtConfiguration();
    m_pcInPipeHid = mpInterfaceHid ? mpInterfaceHid->findInterruptIn() : nullptr;
    mWz.init(stackSize, isHighSpeed());
    rewriteCPLDByte();
    applySettings();
    resumeSuspendedStreaming();
}

void KxDevice::bindTransferPools(CCHAR stackSize)
{
    mInPool.bindPipe(isAudioPipe(m_pcInPipeIsoc, true) ? m_pcInPipeIsoc : nullptr);
    mOutPool.bindPipe(isAudioPipe(m_pcOutPipe, false) ? m_pcOutPipe : nullptr);
    mFeedbackPool.bindPipe(m_pcInPipeFeedback);
    mKeepAlivePool.bindPipe(m_pcOutPipeKeepAlive);
    if (m_pcInPipeBulk || m_pcOutPipeBulk) {
        allocAudioBulkIRPs(stackSize);
    }
}

// A failure is not acted on: the device then plays muted.
void KxDevice::unmuteAtConfiguration()
{
    if (usbId() != kMutedAtStart || !mpInterfaceAC) {
        return;
    }
    UCHAR unmuted = 0;
    ULONG length = sizeof(unmuted);
    m_cKernelDevice->deviceRequest(KX_REQUEST_OUT, KX_REQUEST_CLASS, KX_RECIPIENT_INTERFACE,
                                   kSetCur, kMuteControl, kMutedUnit, &unmuted, length, false,
                                   kRequestTries, false);
}

// The product's layout with the device's values, then the stored values applied over it. Without
// memory for the temporary layout the mixer keeps what it had.
void KxDevice::configureMixer()
{
    auto* temporary = static_cast<UacMixerLayout*>(kxAllocZeroed(sizeof(UacMixerLayout)));
    if (!temporary) {
        DbgPrint("KxDevice::configure: no memory for the mixer layout\n");
        return;
    }
    const USHORT vendor = mDeviceDescriptor.idVendor;
    const USHORT product = mDeviceDescriptor.idProduct;
    UacMixer::buildLayout(m_cKernelDevice, vendor, product, temporary);
    mMixerLayout = *temporary;
    mbMixerBuilt = true;
    mixerLayoutLoad(*temporary, kParametersKeyPath, vendor, product);
    bool changed = false;
    bool reconfigure = false;
    if (UacMixer::applyLayout(m_cKernelDevice, vendor, product, mMixerLayout, *temporary, changed,
                              reconfigure)) {
        mMixerLayout = *temporary;
    }
    // Whether the registry's values were taken, also when they changed nothing.
    mMixerLayout.loaded = temporary->loaded;
    kxFree(temporary, sizeof(UacMixerLayout));
}

void KxDevice::sendRateAtConfiguration()
{
    if (!listContains(Products::kRateAtConfiguration, usbId())) {
        return;
    }
    resendSampleRate(mSettings.format.Frequency);
}

// Written even when it did not change, so that the device always has it.
void KxDevice::rewriteCPLDByte()
{
    UCHAR value = mCPLDByte;
    mCPLDByte = 0;
    setCPLDByte(value);
}

void KxDevice::resumeSuspendedStreaming()
{
    if (mbStreamingSuspended) {
        mbStreamingSuspended = false;
        startDevice();
    }
}
