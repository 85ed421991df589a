// The per-pass service of the audio clients, once per real-time pass: the MME client's service
// callback, then the trigger check of every ready file. Real-time thread (or the callback-based
// IN completion) without the device mutex: the files are walked through the real-time snapshot,
// never through the device's own lists.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/kx_device_file.h"
#include "kernel/streaming/rts_file_list.h"

// Answers the smallest trigger count of the clients, at most 1024 frames.
ULONG KxKernelDevice::getSmallestBufferSize(AudioSM* inputRing)
{
    ULONG smallest = kSmallestBufferDefault;
    if (!inputRing || !mpDevice)
        return smallest;
    bool mmeAttached = mMme.mpFile != nullptr;
    if (mmeAttached)
        serveMmeClient(smallest);
    if (mmeAttached && mpDevice->getFileCount() <= 1)
        return smallest;
    KxRtsFileView view(mpDevice->rtsFileSnapshot());
    KeObjectList& files = view.files();
    for (LONG i = 0; i < files.count(); ++i) {
        KxDeviceFile* file = static_cast<KxDeviceFile*>(files.at(i));
        if (file && file->isReady())
            file->rtsCheckTrigger(*inputRing, smallest);
        else if (file)
            file->lowerToTrigger(smallest);
    }
    return smallest;
}

// The MME client's block is the kernel's own pool memory; its trigger is compared unsigned, so
// a negative count never lowers the minimum.
void KxKernelDevice::serveMmeClient(ULONG& smallest)
{
    AudioSMClient* block = mMme.mpClientBlock;
    if (block) {
        ULONG trigger = static_cast<ULONG>(block->mTriggerFrames);
        if (trigger < smallest)
            smallest = trigger;
    }
    KxMmeService service = mMme.mLink.mService;
    if (service)
        service(mMme.mLink.mpContext, &mMme.mLink);
}
