// Changes of the stream format from user mode and the MME link: a new rate in place where the
// device allows it, otherwise a restart or a reset with reconfiguration (format_plan.cpp decides).
// Streaming resumes in the new format exactly when it ran before.
//
// PASSIVE_LEVEL under the device mutex. Streaming is stopped, waiting, before anything changes.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

// The reset keeps the frequency they were told.
constexpr UsbId kKeepFrequencyOnReset[] = {Products::kWaitingStarter, Products::kClockSourceDevice};

} // namespace

void KxDevice::setFormat(const StreamFormat& requested)
{
    StreamFormat next{};
    const FormatChange change = planFormatChange(requested, next);
    if (change == FormatChange::None) {
        return;
    }
    mbStreamingSuspended = m_bStreamingStarted.load();
    stopStreaming(true);
    mSettings.format = next;
    saveSettings();
    applyFormatChange(change);
}

void KxDevice::applyFormatChange(FormatChange change)
{
    switch (change) {
    case FormatChange::RateInPlace:
        resendSampleRate(mSettings.format.Frequency);
        mbStreamingSuspended = false;
        break;
    case FormatChange::Restart:
        DbgPrint("------------ CALLING RESTART DEVICE\n");
        mbFrequencySet = FALSE;
        m_cKernelDevice->suspendMidiChild();
        m_cKernelDevice->restartDevice();
        m_cKernelDevice->resumeMidiChild();
        break;
    case FormatChange::Reset:
        resetForFormat();
        break;
    case FormatChange::None:
        break;
    }
}

void KxDevice::resetForFormat()
{
    if (!listContains(kKeepFrequencyOnReset, usbId())) {
        mbFrequencySet = FALSE;
    }
    m_cKernelDevice->suspendMidiChild();
    if (usbId() == Products::kUnconfiguredOnReset) {
        m_cKernelDevice->unconfigureDevice();
    }
    m_cKernelDevice->resetDevice();
    m_cKernelDevice->resumeMidiChild();
}

// Sends the rate even though the format already holds it. Should the device refuse it, the format
// keeps the rate rather than the 0 that marked it for sending.
void KxDevice::resendSampleRate(ULONG rate)
{
    mSettings.format.Frequency = 0;
    setSampleRate(rate);
    if (mSettings.format.Frequency == 0) {
        mSettings.format.Frequency = rate;
    }
}

// Only the rate of the running configuration changes. A rate whose packet size cannot be set
// leaves the old rate and its packet sizes; a resend, which has no old rate, keeps the pipes
// sized for the rate as far as they take it.
void KxDevice::setSampleRate(ULONG rate)
{
    if (rate == 0) {
        return;
    }
    const bool in = setPacketSizeForRate(m_pcInPipeIsoc, rate);
    const bool out = setPacketSizeForRate(m_pcOutPipe, rate);
    if (!in || !out) {
        const ULONG old = mSettings.format.Frequency ? mSettings.format.Frequency : rate;
        setPacketSizeForRate(m_pcInPipeIsoc, old);
        setPacketSizeForRate(m_pcOutPipe, old);
        return;
    }
    mSettings.format.Frequency = rate;
    setClockRegisterForRate(rate);
    setFrequencyIn(rate);
    setFrequencyOut(rate);
    initFramePattern();
}
