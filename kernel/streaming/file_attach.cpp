// A client file's life: construction, the attach and detach of its output block, and the block's
// release. Everything here runs at PASSIVE_LEVEL under the device mutex (open, the attach request,
// close, removal, the MME link); the real-time side only ever sees the block through its use
// count and the file through the device's published list.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_file.h"
#include "kernel/streaming/kx_device_file.h"

namespace {

constexpr ULONG kFileDefaultChannels = 2;
constexpr LONG kNotAttached = -1;
// A count rather than an address, so that no kernel address reaches the shared ring.
volatile LONG64 gFileIdentities = 0;

} // namespace

KxDeviceFile::KxDeviceFile(KxDevice* device, KeFile* keFile)
    : mOutChannels(kFileDefaultChannels), mInChannels(kFileDefaultChannels), mClientGroupId(0),
      mpDevice(device), mpKeFile(keFile), mClientShape{}, m_bIsFileReady(FALSE),
      mIdentity(static_cast<ULONGLONG>(InterlockedIncrement64(&gFileIdentities)))
{
    mClientBlock.init();
}

KxDeviceFile::~KxDeviceFile()
{
    if (mpKeFile) {
        mpKeFile->registerNotifyAPC(nullptr);
    }
    detach();
    releaseStream();
}

NTSTATUS KxDeviceFile::attachStream(const KxStreamAttach& request, KPROCESSOR_MODE mode)
{
    // Copied first: the record may lie in a buffer that the caller can still change.
    const bool attach = request.mAttach != 0;
    const uint64_t address = request.mClientBlock;
    if (!attach) {
        addRef();
        mpDevice->detachFromRts(this);
    }
    // Not ready before the block changes, so that the real-time side never mixes or triggers a
    // block that is not yet set up.
    m_bIsFileReady = FALSE;
    releaseStream();
    if (address != 0) {
        // A block that cannot be locked leaves the file without one: it is never attached.
        mClientBlock.map(reinterpret_cast<void*>(static_cast<ULONG_PTR>(address)),
                         sizeof(AudioSMClient), mode);
    }
    if (attach) {
        resetStream();
        mpDevice->attachToRts(this);
    } else {
        mpDevice->detachFromRts(this);
        release();
    }
    return STATUS_SUCCESS;
}

void KxDeviceFile::detach()
{
    KxStreamAttach none{};
    attachStream(none, KernelMode);
}

// Waits until the real-time side has let go of the block.
void KxDeviceFile::releaseStream()
{
    if (mClientBlock.acquire()) {
        mClientBlock.release();
    }
    if (mpKeFile) {
        mpKeFile->registerBufferSwitchAPC(nullptr);
    }
    mClientBlock.unmap();
}

void KxDeviceFile::resetStream()
{
    auto* block = static_cast<AudioSMClient*>(mClientBlock.acquire());
    if (!block) {
        return;
    }
    const StreamFormat* format = mpDevice->currentFormat();
    mOutChannels = format->OutChannels;
    mInChannels = format->InChannels;
    block->rtsFramePosIn = kNotAttached;
    mClientShape = block->mRing.init(mOutChannels, format->Frequency);
    mClientBlock.release();
}
