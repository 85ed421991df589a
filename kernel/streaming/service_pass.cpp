// The service pass: one round of audio work on the real-time thread (or, in the pure OUT mode,
// inside the OUT completion). The gate admits one pass per USB frame and none while the stream is
// stopped, suspended or failed. Takes no lock; client blocks are used through their use counts.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {
constexpr ULONG kNoFrame = 0xFFFFFFFF;
constexpr ULONG kMaxFramesPerRequest = 5;
constexpr ULONG kDefaultRate = 44100;
} // namespace

bool KxDevice::rtsPrepareService(AudioSM** inputRing, bool force)
{
    if (!m_bStreamingStarted || mbStreamingSuspended) {
        DbgPrint("KxDevice::rtsPrepareService streaming not started or suspended\n");
        return false;
    }
    if (mbDeviceHardwareFailure) {
        DbgPrint("KxDevice::rtsPrepareService mbDeviceHardwareFailure\n");
        mThreadBank.setRtsFunc(nullptr);
        return false;
    }
    ULONG frame = m_cKernelDevice->getCurrentFrameNumber();
    mRtsCurrentFrame = static_cast<LONG>(frame);
    if (frame == kNoFrame) {
        DbgPrint("KxDevice::rtsPrepareService mRtsCurrentFrame is -1\n");
        return false;
    }
    if (frame == mRtsLastFrame && !force)
        return false;
    mRtsLastFrame = frame;
    *inputRing = mpDriverSM ? &mpDriverSM->inputRing() : nullptr;
    if (!*inputRing)
        return false;
    attachWaitingFiles(*inputRing);
    return true;
}

void KxDevice::rtsServiceIsocInIsocOut(KxDevice* device)
{
    AudioSM* inputRing = nullptr;
    if (!device || !device->rtsPrepareService(&inputRing, false))
        return;
    ULONG rendered = 0;
    ULONG delivered = 0;
    device->rtsProcessIsocOut(&rendered);
    if (device->rtsProcessIsocIn(inputRing, &delivered) > 0)
        device->rtsServeClients(inputRing);
}

void KxDevice::rtsServiceIsocIn(KxDevice* device)
{
    AudioSM* inputRing = nullptr;
    if (!device || !device->rtsPrepareService(&inputRing, false))
        return;
    ULONG delivered = 0;
    if (device->rtsProcessIsocIn(inputRing, &delivered) > 0)
        device->rtsServeClients(inputRing);
}

void KxDevice::rtsServiceIsocOutBulkIn(KxDevice* device)
{
    AudioSM* inputRing = nullptr;
    if (!device || !device->rtsPrepareService(&inputRing, false))
        return;
    ULONG rendered = 0;
    ULONG work = device->rtsProcessIsocOut(&rendered);
    work += device->rtsProcessBulkIn(inputRing);
    if (work > 0)
        device->rtsServeClients(inputRing);
}

void KxDevice::rtsServiceBulkOutBulkIn(KxDevice* device)
{
    if (!device) {
        DbgPrint("rtsServiceBulkOutBulkIn - pContext is NULL\n");
        return;
    }
    AudioSM* inputRing = nullptr;
    if (!device->rtsPrepareService(&inputRing, true)) {
        DbgPrint("rtsServiceBulkOutBulkIn - self->rtsPrepareService(&pAudioSMIn) failed\n");
        return;
    }
    ULONG work = device->rtsProcessBulkOut();
    work += device->rtsProcessBulkIn(inputRing);
    if (work > 0)
        device->rtsServeClients(inputRing);
}

// Inside the building of a pure OUT request, at DISPATCH_LEVEL in the previous OUT completion.
// The device's input is not read in this mode; the input ring advances by the frames sent so that
// the clients' triggers keep counting.
void KxDevice::rtsServiceIsocOutPure(KxIsocRB* slot, ULONG bytes)
{
    AudioSM* inputRing = nullptr;
    if (!rtsPrepareService(&inputRing, false))
        return;
    ULONG rendered = 0;
    rtsProcessIsocOutDirect(slot, &rendered, bytes);
    if (rendered > 0)
        inputRing->write(mpDriverSM->inputShape(), nullptr, rendered, 0);
    rtsServeClients(inputRing);
}

void KxDevice::rtsServeClients(AudioSM* inputRing)
{
    ULONG smallest = m_cKernelDevice->getSmallestBufferSize(inputRing);
    if (smallest == mSmallestBufferSize)
        return;
    rtsPaceForSmallestBuffer(smallest);
}

// Frames per request and frames ahead follow the smallest client buffer.
void KxDevice::rtsPaceForSmallestBuffer(ULONG smallest)
{
    mSmallestBufferSize = smallest;
    ULONG rate = mSettings.format.Frequency ? mSettings.format.Frequency : kDefaultRate;
    ULONG ms = static_cast<ULONG>(static_cast<ULONGLONG>(smallest) * 1000 / rate);
    if (ms < 1)
        ms = 1;
    mFramesPerRequest = ms < kMaxFramesPerRequest ? ms : kMaxFramesPerRequest;
    if (m_pcOutPipeBulk)
        mFramesPerRequest = 2;
    if (mFramesPerRequest == 1)
        mFramesAhead = 3;
    else if (mFramesPerRequest == kMaxFramesPerRequest)
        mFramesAhead = 10;
    else
        mFramesAhead = mFramesPerRequest + 3;
    DbgPrint("SMALLEST BUFFERSIZZE CHANGED TO :%d MS:%d\n", smallest, mFramesPerRequest);
}
