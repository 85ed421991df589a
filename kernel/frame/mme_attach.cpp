// Attach, detach and the format request of the MME client. Each runs at PASSIVE_LEVEL under the
// device mutex, like every other change of the client files and of the stream format; the mutex
// is a kernel mutex, so the removal, the power path and stream-broken recovery, which already
// hold it, call in directly.
//
// The busy counter is taken only with the mutex held, so it can only be found taken by the same
// thread: a client that asks for an attach, detach or format change from inside a notification
// about one. That nested request is refused at once; waiting for it could never end.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/kx_device_file.h"

bool KxKernelDevice::tryTakeMmeBusy()
{
    if (mMmeBusy.increment() > 1) {
        mMmeBusy.decrement();
        return false;
    }
    return true;
}

// Every state in which the device cannot stream refuses the client.
bool KxKernelDevice::canAttachMme() const
{
    const KxMmeLink& link = mMme.mLink;
    return mpDevice && mpMmeChild && link.mNotify && link.mService &&
           !mpDevice->hasHardwareFailure() && isReadyForIo() && !mpDevice->isReconfiguring() &&
           !m_bSurpriseRemovalCalled && !mbRemoveInProgress;
}

bool KxKernelDevice::takeMmeExclusive(KeDispatchLock& lock, const char* caller)
{
    lock.lock(this, caller);
    return lock.holdsMutex() && tryTakeMmeBusy();
}

bool KxKernelDevice::attachWDM(StreamFormat& format)
{
    if (!canAttachMme())
        return false;
    if (mMme.mLink.mAttached)
        return true;
    KeDispatchLock lock;
    if (!takeMmeExclusive(lock, "KxKernelDevice::attachWDM"))
        return false;
    bool attached = attachMmeLocked(format);
    releaseMmeBusy();
    return attached;
}

// The state may have changed while the mutex was awaited.
bool KxKernelDevice::attachMmeLocked(StreamFormat& format)
{
    if (!canAttachMme())
        return false;
    if (mMme.mLink.mAttached)
        return true;
    mMme.mLink.mAttached = 1;
    KeFile* slot = mpDriverSM ? mpDriverSM->fileCreate() : nullptr;
    KxDeviceFile* file = slot ? mpDevice->createFile(slot, false) : nullptr;
    if (!file) {
        // Nothing attached: the slot goes back and the client may try again.
        if (slot)
            mpDriverSM->fileClose(slot);
        mMme.mLink.mAttached = 0;
        return false;
    }
    mMme.mpSlot = slot;
    mMme.mpFile = file;
    mpDevice->setFormat(format);
    mMme.resetSM();
    KxStreamAttach request{};
    request.mAttach = 1;
    request.mClientBlock = reinterpret_cast<ULONG_PTR>(mMme.mpClientBlock);
    file->attachStream(request, KernelMode);
    format = *mpDevice->currentFormat();
    mMme.notify(KXMME_NOTIFY_ATTACHED);
    if (mMme.mpClientBlock)
        mMme.mpClientBlock->mAttached = 1;
    return true;
}

bool KxKernelDevice::detachWDM(bool release, bool)
{
    if (!mpMmeChild)
        return true;
    KeDispatchLock lock;
    if (!takeMmeExclusive(lock, "KxKernelDevice::detachWDM"))
        return false;
    if (release)
        mMme.notify(KXMME_NOTIFY_RELEASE);
    if (mMme.mLink.mAttached) {
        mMme.notify(KXMME_NOTIFY_DETACHED);
        mMme.mLink.mAttached = 0;
        dropMmeFile();
    }
    if (release) {
        mMme.mLink.mQuery = nullptr;
        mMme.mLink.mNotify = nullptr;
        mMme.mLink.mpContext = nullptr;
    }
    releaseMmeBusy();
    return true;
}

void KxKernelDevice::dropMmeFile()
{
    KxDeviceFile* file = mMme.mpFile;
    if (!file)
        return;
    mMme.mpFile = nullptr;
    file->detach();
    mpDevice->deleteFile(file);
    if (mMme.mpSlot)
        mpDriverSM->fileClose(mMme.mpSlot);
    mMme.mpSlot = nullptr;
}

// The client may set the format only when it is the only streaming client or nobody streams.
bool KxKernelDevice::setWDMFormat(StreamFormat& format)
{
    if (!canAttachMme())
        return false;
    KeDispatchLock lock;
    if (!takeMmeExclusive(lock, "KxKernelDevice::setWDMFormat"))
        return false;
    ULONG streaming = mpDevice->getRtsFileCount();
    bool allowed = canAttachMme() && streaming <= 1 && (streaming == 0 || mMme.mLink.mAttached);
    if (allowed) {
        mpDevice->setFormat(format);
        format = *mpDevice->currentFormat();
        if (!mpDevice->isStreamingStarted())
            mpDevice->startStream();
    }
    releaseMmeBusy();
    return allowed;
}
