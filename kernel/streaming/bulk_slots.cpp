// The bulk audio transfer slots: their request, their contiguous block and the set-up that each
// stream start gives them. PASSIVE_LEVEL throughout, under the device mutex.
#include "kernel/device/kx_device.h"
#include "kernel/streaming/audio_bulk_irp.h"

namespace {

// The block holds the URB the controller reads, so it lies below 4 GB like the packets.
constexpr ULONGLONG kBulkHighestAddress = 0xFFFFFFFF;
constexpr LONGLONG kCancelRetryInterval = -10 * 10000; // 10 ms, relative
constexpr ULONG kFreeWaitSteps = 100;

} // namespace

void AudioBulkIRP::construct(KxDevice* device)
{
    mpPipe = nullptr;
    mpDevice = device;
    mpIrp = nullptr;
    mBlock.init();
    mpBuffer = nullptr;
    mBusyCount = 0;
    mSequence = 0;
    mMidiSequence = 0;
    mProcessedBlockA = 0;
    mMidiBlock = 0;
    mSequenceCopy = 0;
    mbCompleted = FALSE;
}

bool AudioBulkIRP::allocIrp(USBEndpoint* pipe, CCHAR stackSize)
{
    if (!pipe || mpIrp) {
        return false;
    }
    mpPipe = pipe;
    mpIrp = IoAllocateIrp(stackSize, FALSE);
    if (!mpIrp) {
        return false;
    }
    if (mBlock.mpBlock) {
        RtlZeroMemory(mBlock.mpBlock, kBulkBlockBytes);
    }
    return true;
}

// A slot still in flight keeps its request; without a buffer no reservation takes it until the
// next prepare finds it idle.
void AudioBulkIRP::prepare(KxBulkDirection)
{
    if (isInUse()) {
        mpBuffer = nullptr;
        return;
    }
    mSequence = 0;
    mMidiSequence = 0;
    mbCompleted = FALSE;
    void* block = mBlock.allocate(kBulkHighestAddress, kBulkBlockBytes);
    if (!block) {
        mpBuffer = nullptr;
        return;
    }
    RtlZeroMemory(block, kBulkBlockBytes);
    mpBuffer = static_cast<UCHAR*>(block) + kBulkUrbBytes;
}

void AudioBulkIRP::cancel()
{
    if (!mpIrp || !isInUse()) {
        return;
    }
    if (!IoCancelIrp(mpIrp)) {
        LARGE_INTEGER interval;
        interval.QuadPart = kCancelRetryInterval;
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
}

// A request that is still in flight after a second of cancelling is left to the bus rather than
// freed under it.
void AudioBulkIRP::free()
{
    for (ULONG step = 0; step < kFreeWaitSteps && isInUse(); ++step) {
        cancel();
        if (isInUse()) {
            LARGE_INTEGER interval;
            interval.QuadPart = kCancelRetryInterval;
            KeDelayExecutionThread(KernelMode, FALSE, &interval);
        }
    }
    if (isInUse()) {
        DbgPrint("AudioBulkIRP::free request still in flight\n");
        return;
    }
    if (mpIrp) {
        IoFreeIrp(mpIrp);
        mpIrp = nullptr;
    }
    mBlock.free();
    mpBuffer = nullptr;
}

bool KxDevice::allocAudioBulkIRPs(CCHAR stackSize)
{
    bool allDone = true;
    for (ULONG i = 0; i < kBulkSlots; ++i) {
        USBEndpoint* pipe = i < kBulkSlotsPerDirection ? m_pcInPipeBulk : m_pcOutPipeBulk;
        if (pipe && !mBulkIRPs[i].allocIrp(pipe, stackSize)) {
            allDone = false;
        }
    }
    return allDone;
}
