// The device's client files: open and close, joining and leaving the real-time list, the input
// owner and the master file, and the counts that the control requests report.
//
// Every operation but attachWaitingFiles runs at PASSIVE_LEVEL under the device mutex. The
// real-time side reads the list only through mRtsFileSnapshot, which each change republishes; a
// file is destroyed only after it left the published list.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/streaming/kx_device_file.h"

namespace {

// Products whose streaming interfaces are switched on by the first open.
constexpr UsbId kSelectInterfacesAtOpen[] = {UsbId(0x0CCD, 0x0014)};

void putAnswer(OBXRequest* request, bool answer)
{
    uint32_t value = answer ? 1 : 0;
    RtlCopyMemory(request->mPayload, &value, sizeof(value));
}

KxDeviceFile* fileAt(const KeObjectList& list, LONG index)
{
    return static_cast<KxDeviceFile*>(list.at(index));
}

} // namespace

KxDeviceFile* KxDevice::createFile(KeFile* keFile, bool singleInstance)
{
    if (singleInstance && mpSingleInstanceFile) {
        DbgPrint("KxDevice::createFile single Instance file already created\n");
        return nullptr;
    }
    auto* file = new KxDeviceFile(this, keFile);
    if (!file) {
        return nullptr;
    }
    // A file that the open list cannot hold would never be found again at close.
    if (!mpOpenFiles || !mpOpenFiles->add(file)) {
        DbgPrint("KxDevice::createFile no room for another file\n");
        file->destroy();
        return nullptr;
    }
    for (const UsbId& id : kSelectInterfacesAtOpen) {
        if (isProduct(id.idVendor, id.idProduct)) {
            selectStreamingInterfaces();
        }
    }
    if (singleInstance) {
        DbgPrint("KxDevice::createFile assign single Instance file\n");
        mpSingleInstanceFile = file;
    }
    return file;
}

void KxDevice::deleteFile(KxDeviceFile* file)
{
    if (file && mpDriverSM && mpDriverSM->inputRing().mInputOwner == file->identity()) {
        mpDriverSM->inputRing().mInputOwner = 0;
        mpDriverSM->inputRing().mInputOwnerTag = 0;
    }
    if (file && mpMasterFile == file) {
        mpMasterFile = nullptr;
    }
    if (!file) {
        return;
    }
    file->detach();
    detachFromRts(file);
    const bool wasSingleInstance = file == mpSingleInstanceFile;
    if (mpOpenFiles && mpOpenFiles->remove(file)) {
        file->destroy();
    }
    if (wasSingleInstance) {
        mpSingleInstanceFile = nullptr;
        DbgPrint("KxDevice::deleteFile release single Instance file\n");
    }
}

// The file is published before the attach is flagged, so the pass that sees the flag also sees
// the file.
void KxDevice::attachToRts(KxDeviceFile* file)
{
    bool added = false;
    if (!mRtsFiles.contains(file)) {
        added = mRtsFiles.add(file);
        mRtsFileSnapshot.publish(mRtsFiles);
    }
    mbAttachPending = true;
    if (added && mActiveFiles.increment() == 1) {
        startDevice();
    }
}

// Returns once the real-time side can no longer reach the file through the list.
void KxDevice::detachFromRts(KxDeviceFile* file)
{
    if (mRtsFiles.remove(file)) {
        mRtsFileSnapshot.publish(mRtsFiles);
        mActiveFiles.decrement();
    }
}

// Real-time thread (and the callback-based IN completion).
void KxDevice::attachWaitingFiles(AudioSM* inputRing)
{
    if (!inputRing || !mbAttachPending.exchange(false)) {
        return;
    }
    const ULONG position = inputRing->loadWritePosition();
    KxRtsFileView view(mRtsFileSnapshot);
    for (LONG i = view.files().count() - 1; i >= 0; --i) {
        KxDeviceFile* file = fileAt(view.files(), i);
        if (file->isReady()) {
            continue;
        }
        if (file->rtsAttach(position)) {
            DbgPrint("Found File to attach\n");
            file->setReady(true);
        } else {
            mbAttachPending = true;
        }
    }
}

// PASSIVE_LEVEL, under the device mutex: the trigger counts of the attached blocks.
ULONG KxDevice::smallestAttachedTrigger()
{
    ULONG smallest = kSmallestBufferDefault;
    for (LONG i = 0; i < mRtsFiles.count(); ++i) {
        KxDeviceFile* file = fileAt(mRtsFiles, i);
        if (file)
            file->lowerToTrigger(smallest);
    }
    return smallest;
}

void KxDevice::detachOtherRtsFiles(KxDeviceFile* keep)
{
    LONG i = 0;
    while (i < mRtsFiles.count()) {
        KxDeviceFile* file = fileAt(mRtsFiles, i);
        if (file == keep) {
            ++i;
            continue;
        }
        file->detach();
        detachFromRts(file); // the list shrinks even if the detach found nothing to do
    }
}

void KxDevice::closeAllFiles()
{
    stopStreaming(true);
    if (!mpOpenFiles) {
        return;
    }
    for (LONG i = 0; i < mpOpenFiles->count(); ++i) {
        fileAt(*mpOpenFiles, i)->releaseStream();
    }
}

bool KxDevice::isFileRegistered(const KxDeviceFile* file) const
{
    return mpOpenFiles && mpOpenFiles->contains(file);
}

ULONG KxDevice::countFilesInGroup(const KxDeviceFile* file) const
{
    if (!file || !mpOpenFiles) {
        return 0;
    }
    ULONG count = 0;
    for (LONG i = 0; i < mpOpenFiles->count(); ++i) {
        const KxDeviceFile* other = fileAt(*mpOpenFiles, i);
        if (other != file && other->mClientGroupId == file->mClientGroupId) {
            ++count;
        }
    }
    return count;
}

ULONG KxDevice::getFileCount() const
{
    return mpOpenFiles ? static_cast<ULONG>(mpOpenFiles->count()) : 0;
}

ULONG KxDevice::getRtsFileCount() const
{
    return static_cast<ULONG>(mRtsFiles.count());
}

// The request lies in the system buffer of the request; the shared ring's owner fields lie in
// memory that clients can write, and are only stored and compared here.
NTSTATUS KxDevice::onFilePropertyRequest(KxDeviceFile* file, OBXRequest* request)
{
    if (!file) {
        return STATUS_NO_SUCH_FILE;
    }
    AudioSM* ring = mpDriverSM ? &mpDriverSM->inputRing() : nullptr;
    switch (request->mCommand) {
    case OBX_None:
        return STATUS_SUCCESS;
    case OBX_GetAudioSMOwner:
        putAnswer(request, ring && ring->mInputOwner == file->identity());
        return STATUS_SUCCESS;
    case OBX_SetAudioSMOwner: {
        uint64_t tag = 0;
        RtlCopyMemory(&tag, request->mPayload, sizeof(tag));
        if (ring) {
            ring->mInputOwner = tag ? file->identity() : 0;
            ring->mInputOwnerTag = tag;
        }
        putAnswer(request, ring && ring->mInputOwner == file->identity());
        return STATUS_SUCCESS;
    }
    case OBX_GetMasterFile:
        putAnswer(request, mpMasterFile == file);
        return STATUS_SUCCESS;
    case OBX_SetMasterFile: {
        uint32_t set = 0;
        RtlCopyMemory(&set, request->mPayload, sizeof(set));
        mpMasterFile = set ? file : nullptr;
        putAnswer(request, mpMasterFile == file);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_PARAMETER;
    }
}
