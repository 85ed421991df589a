// Opening and closing the control interface. Both run at PASSIVE_LEVEL in the caller's thread
// and hold the device mutex, so they are serialised with the requests, the work thread and
// stream-broken handling. Every open keeps one I/O reference until its close, so the removal
// waits for open handles.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ioctl_request.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

bool isChild(PDEVICE_OBJECT deviceObject)
{
    return deviceObject->DeviceType != KXDEVICE_TYPE_FDO;
}

} // namespace

NTSTATUS NTAPI KxKernelDevice::DISPCreate(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    if (isChild(deviceObject))
        return complete(irp, STATUS_SUCCESS);
    KxKernelDevice* device = fromDeviceObject(deviceObject);
    if (!device)
        return complete(irp, STATUS_INVALID_PARAMETER);
    KeDispatchLock lock;
    lock.lock(device, "KxKernelDevice::DISPCreate");
    if (device->mbPoweredDown)
        return complete(irp, STATUS_UNSUCCESSFUL);
    device->ioIncrement();
    PFILE_OBJECT fileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;
    KxOpenKind kind = getCreateFileKind(fileObject);
    if (fileObject)
        unbindOpen(fileObject);
    NTSTATUS status = device->admitOpen(kind);
    if (NT_SUCCESS(status))
        status = kind == KX_OPEN_GENERIC ? device->openGeneric(fileObject)
                                         : device->openNamed(fileObject, kind);
    device->ioDecrement();
    return complete(irp, status);
}

// While the device is being reconfigured only the firmware-update kind gets in.
NTSTATUS KxKernelDevice::admitOpen(KxOpenKind kind) const
{
    bool reconfiguring = mpDevice && mpDevice->isReconfiguring();
    if (reconfiguring && kind == KX_OPEN_FW_UPDATE)
        return STATUS_SUCCESS;
    if (!isReadyForIo() || reconfiguring)
        return STATUS_DELETE_PENDING;
    return STATUS_SUCCESS;
}

NTSTATUS KxKernelDevice::openGeneric(PFILE_OBJECT fileObject)
{
    KeFile* file = mpDriverSM && fileObject ? mpDriverSM->fileCreate() : nullptr;
    if (!file)
        return STATUS_INVALID_PARAMETER;
    DbgPrint("Driver Opened**************************\n");
    ioIncrement(); // held until the close
    file->mbGeneric = TRUE;
    bindOpen(fileObject, file, KX_OPEN_GENERIC);
    return STATUS_SUCCESS;
}

NTSTATUS KxKernelDevice::openNamed(PFILE_OBJECT fileObject, KxOpenKind kind)
{
    auto* file = fileObject ? new KeFile : nullptr;
    if (!file)
        return STATUS_INVALID_PARAMETER;
    file->init();
    if (!bindNamedOpen(*file, kind)) {
        delete file;
        return STATUS_INVALID_PARAMETER;
    }
    ioIncrement(); // held until the close
    file->mpNextOpen = mpNamedOpens;
    mpNamedOpens = file;
    bindOpen(fileObject, file, kind);
    return STATUS_SUCCESS;
}

// A hardware failure shuts out the streaming and firmware kinds, not the control files.
bool KxKernelDevice::bindNamedOpen(KeFile& file, KxOpenKind kind)
{
    bool failed = !mpDevice || mpDevice->hasHardwareFailure();
    switch (kind) {
    case KX_OPEN_IO_ASIO:
    case KX_OPEN_SINGLE_INSTANCE:
        if (!failed)
            file.mpDeviceFile = mpDevice->createFile(&file, kind == KX_OPEN_SINGLE_INSTANCE);
        return file.mpDeviceFile != nullptr;
    case KX_OPEN_CONTROL:
        if (mpDevice)
            file.mpControlFile = mpDevice->allocControlFile();
        if (file.mpControlFile)
            file.mpControlFile->mpKeFile = &file;
        return file.mpControlFile != nullptr;
    case KX_OPEN_FW_UPDATE:
        return mpDevice && !mpDevice->hasHardwareFailure();
    default:
        return false;
    }
}

NTSTATUS NTAPI KxKernelDevice::DISPClose(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    KxKernelDevice* device = isChild(deviceObject) ? nullptr : fromDeviceObject(deviceObject);
    if (!device)
        return complete(irp, STATUS_SUCCESS);
    device->ioIncrement();
    KeDispatchLock lock;
    lock.lock(device, "KxKernelDevice::DISPClose");
    PFILE_OBJECT fileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;
    KxOpenKind kind = openKindOf(fileObject);
    if (kind != KX_OPEN_REFUSED) {
        if (device->closeOpen(static_cast<KeFile*>(fileObject->FsContext), kind))
            device->ioDecrement(); // the open's reference
        unbindOpen(fileObject);
    }
    NTSTATUS status = complete(irp, STATUS_SUCCESS);
    device->ioDecrement();
    return status;
}

// Under the device mutex; true when the open was still known and its reference is to be dropped.
// A handle that outlived the removal's wait finds nothing: its generic slot went with the block
// (its view was unmapped there), its named KeFile was freed by releaseNamedOpens.
bool KxKernelDevice::closeOpen(KeFile* file, KxOpenKind kind)
{
    if (kind == KX_OPEN_GENERIC) {
        if (!mpDriverSM || !mpDriverSM->isValidFile(file))
            return false;
        releaseClientState(*file);
        DbgPrint("Closing Generic File\n");
        mpDriverSM->fileClose(file);
        file->term();
        return true;
    }
    if (!takeNamedOpen(file))
        return false;
    releaseClientState(*file);
    file->term();
    delete file;
    return true;
}

// Takes the KeFile out of the list of named opens; false when it is not there (shutdown freed
// it already), so a late close never touches freed memory.
bool KxKernelDevice::takeNamedOpen(KeFile* file)
{
    for (KeFile** link = &mpNamedOpens; *link; link = &(*link)->mpNextOpen) {
        if (*link == file) {
            *link = file->mpNextOpen;
            file->mpNextOpen = nullptr;
            return true;
        }
    }
    return false;
}

void KxKernelDevice::releaseNamedOpens()
{
    while (KeFile* file = mpNamedOpens) {
        mpNamedOpens = file->mpNextOpen;
        releaseClientState(*file);
        file->term();
        delete file;
    }
}

void KxKernelDevice::releaseClientState(KeFile& file)
{
    KxDevice* device = mpDevice;
    if (!device)
        return;
    device->onLevelinfoExDetach(file.mLevelInfoCount);
    file.mLevelInfoCount = 0;
    if (file.mpDeviceFile && device->isFileRegistered(file.mpDeviceFile))
        device->deleteFile(file.mpDeviceFile);
    file.mpDeviceFile = nullptr;
    if (file.mpControlFile)
        device->freeControlFile(file.mpControlFile);
    file.mpControlFile = nullptr;
}
