// Handlers of the control interface that serve one handle: its generic request, its stream
// attach, its notifications, its client group and its wake-up channels. Each runs after its
// row's checks, under the device mutex; records from the caller are copies in kernel memory.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ioctl_table.h"
#include "kernel/frame/ke_file.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/kx_device_file.h"

namespace {

template <typename T>
T* record(KxIoRequest& r)
{
    return static_cast<T*>(r.mpSystemBuffer);
}

} // namespace

void KxIoctlHandlers::genericRequest(KxIoRequest& r)
{
    r.mStatus = r.mpKernelDevice->onGenericRequest(r.mpGenericKeFile, record<TgIOCTL>(r));
    if (NT_SUCCESS(r.mStatus))
        r.mInformation = sizeof(TgIOCTL);
}

void KxIoctlHandlers::attachStream(KxIoRequest& r)
{
    const KxStreamAttach request = *record<KxStreamAttach>(r);
    r.mStatus = r.mpDeviceFile->attachStream(request, r.mpIrp->RequestorMode);
}

void KxIoctlHandlers::getNotification(KxIoRequest& r)
{
    r.mpKeFile->readNotification(record<KxNotification>(r));
    r.mInformation = sizeof(KxNotification);
}

void KxIoctlHandlers::setClientId(KxIoRequest& r)
{
    r.mpDeviceFile->mClientGroupId = *record<LONG>(r);
}

void KxIoctlHandlers::registerBufferSwitchApc(KxIoRequest& r)
{
    DbgPrint("ENTER KXIOCTL_REGISTER_APC_BS\n");
    const KeAPC_Request request = *record<KeAPC_Request>(r);
    r.mpKeFile->registerBufferSwitchAPC(&request);
    DbgPrint("END KXIOCTL_REGISTER_APC_BS\n");
}

void KxIoctlHandlers::registerNotifyApc(KxIoRequest& r)
{
    DbgPrint("ENTER KXIOCTL_REGISTER_APC_Notify\n");
    const KeAPC_Request request = *record<KeAPC_Request>(r);
    r.mpKeFile->registerNotifyAPC(&request);
    DbgPrint("END KXIOCTL_REGISTER_APC_Notify\n");
}

void KxIoctlHandlers::levelInfoExAttach(KxIoRequest& r)
{
    r.mpKeFile->mLevelInfoCount++;
    r.mpDevice->onLevelinfoExAttach(1);
}

void KxIoctlHandlers::levelInfoExDetach(KxIoRequest& r)
{
    r.mpKeFile->mLevelInfoCount--;
    r.mpDevice->onLevelinfoExDetach(1);
}
