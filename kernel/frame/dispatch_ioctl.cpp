// The device-control requests of the control interface: the dispatch routine and the table of
// its 35 requests.
#include "kernel/device/usb_descriptors.h"
#include "kernel/frame/ioctl_table.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/device_info.h"
#include "shared/device_settings.h"
#include "shared/mixer_layout.h"
#include "shared/notifications.h"
#include "shared/property_request.h"

namespace {

using H = KxIoctlHandlers;
using L = KxLengthRule;

constexpr ULONG D = KX_NEEDS_DEVICE;
constexpr ULONG CALLER = KX_NEEDS_CALLER;
constexpr ULONG ANY = KX_NEEDS_ANY_FILE;
constexpr ULONG GENERIC = KX_NEEDS_GENERIC;
constexpr ULONG DFILE = KX_NEEDS_DEVICE_FILE;
constexpr NTSTATUS OK = STATUS_SUCCESS;
constexpr NTSTATUS BAD = STATUS_INVALID_PARAMETER;
constexpr NTSTATUS BAD3 = STATUS_INVALID_PARAMETER_3;

// The vendor request checks its own length: its refusal has a log line of its own.
constexpr KxIoctlRow kIoctlRows[] = {
    {KXIOCTL_GET_VENDOR_STRING, D, L::NonZero, 0, BAD3, H::getVendorString},
    {KXIOCTL_GET_PRODUCT_STRING, D, L::NonZero, 0, BAD3, H::getProductString},
    {KXIOCTL_STD_VENDOR_REQUEST, D, L::Any, 0, BAD3, H::stdVendorRequest},
    {KXIOCTL_GET_DEVICE_DESCRIPTION, D, L::Exact, sizeof(USBDeviceInfo), BAD3,
     H::getDeviceDescription},
    {KXIOCTL_GENERIC_REQUEST, GENERIC | CALLER, L::Exact, sizeof(TgIOCTL), OK, H::genericRequest},
    {KXIOCTL_GET_DEVICE_SETTINGS, D, L::Exact, sizeof(DeviceSettings), BAD3, H::getDeviceSettings},
    {KXIOCTL_CYCLE_PORT, D, L::Any, 0, OK, H::cyclePort},
    {KXIOCTL_SET_STREAM_FORMAT, D | CALLER, L::Exact, sizeof(StreamFormat), OK, H::setStreamFormat},
    {KXIOCTL_ATTACH_STREAM, D | DFILE | CALLER, L::Exact, sizeof(KxStreamAttach), BAD,
     H::attachStream},
    {KXIOCTL_GET_NOTIFICATION, ANY, L::Exact, sizeof(KxNotification), BAD, H::getNotification},
    {KXIOCTL_GET_INTERFACE_VERSION, 0, L::Exact, sizeof(ULONG), OK, H::getInterfaceVersion},
    {KXIOCTL_SET_MIXER_STATE, D | CALLER, L::Exact, sizeof(UacMixerLayout), OK, H::setMixerState},
    {KXIOCTL_GET_MIXER_STATE, D, L::Exact, sizeof(UacMixerLayout), OK, H::getMixerState},
    {KXIOCTL_SET_HUB_MODE, D, L::Exact, sizeof(ULONG), OK, H::setHubMode},
    {KXIOCTL_UNCONFIGURE_DEVICE, D, L::Any, 0, OK, H::unconfigureDevice},
    {KXIOCTL_GET_DEVICE_DESCRIPTOR, D, L::Exact, sizeof(USBDeviceDescriptor), OK,
     H::getDeviceDescriptor},
    {KXIOCTL_GET_HIGH_SPEED, D, L::Exact, sizeof(ULONG), OK, H::getHighSpeed},
    {KXIOCTL_RECONFIGURE_DEVICE, D, L::Any, 0, OK, H::reconfigureDevice},
    {KXIOCTL_GET_DRIVER_VERSION, 0, L::Exact, sizeof(ULONG), OK, H::getDriverVersion},
    {KXIOCTL_SET_CLIENT_ID, D | DFILE | CALLER, L::Exact, sizeof(LONG), BAD, H::setClientId},
    {KXIOCTL_COUNT_CLIENT_FILES, D, L::Exact, sizeof(ULONG), BAD, H::countClientFiles},
    {KXIOCTL_GET_FILE_COUNT, D, L::Exact, sizeof(ULONG), BAD, H::getFileCount},
    {KXIOCTL_READ_STATUS_BYTE, D, L::Exact, sizeof(KxStatusByteAnswer), BAD, H::readStatusByte},
    {KXIOCTL_WZ_WRITE_BYTES, D | CALLER, L::NonZero, 0, BAD, H::wzWriteBytes},
    {KXIOCTL_WZ_SET_PARAMETERS, D | CALLER, L::NonZero, 0, BAD, H::wzSetParameters},
    {KXIOCTL_WZ_GET_PARAMETERS, D, L::NonZero, 0, BAD, H::wzGetParameters},
    {KXIOCTL_GET_PEAK_LEVELS, D, L::Exact, KX_PEAK_LEVEL_BYTES, BAD, H::getPeakLevels},
    {KXIOCTL_OBX_REQUEST, D, L::Exact, sizeof(OBXRequest), OK, H::obxRequest},
    {KXIOCTL_OBX_FILE_REQUEST, D, L::Exact, sizeof(OBXRequest), OK, H::obxFileRequest},
    {KXIOCTL_IoInvalidateDeviceRelations, 0, L::Any, 0, OK, H::invalidateDeviceRelations},
    {KXIOCTL_REGISTER_APC_BS, ANY | CALLER, L::Exact, sizeof(KeAPC_Request), BAD,
     H::registerBufferSwitchApc},
    {KXIOCTL_REGISTER_APC_Notify, ANY | CALLER, L::Exact, sizeof(KeAPC_Request), BAD,
     H::registerNotifyApc},
    {KXIOCTL_LEVELINFO_EX_ATTACH, D | ANY, L::Any, 0, OK, H::levelInfoExAttach},
    {KXIOCTL_LEVELINFO_EX_DETACH, D | ANY, L::Any, 0, OK, H::levelInfoExDetach},
    {KXIOCTL_GET_LEVELINFO_EX, D, L::Exact, KX_LEVEL_INFO_EX_BYTES, BAD, H::getLevelInfoEx},
};
static_assert(sizeof(kIoctlRows) / sizeof(kIoctlRows[0]) == 35);

constexpr bool rowsCoverEveryCode()
{
    for (uint32_t code : kControlRequestCodes) {
        bool found = false;
        for (const KxIoctlRow& row : kIoctlRows)
            found = found || row.code == code;
        if (!found)
            return false;
    }
    return true;
}
static_assert(rowsCoverEveryCode());

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

const KxIoctlRow* findIoctlRow(ULONG code)
{
    for (const KxIoctlRow& row : kIoctlRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

NTSTATUS NTAPI KxKernelDevice::DISPIOCTL(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    KxKernelDevice* device = fromDeviceObject(deviceObject);
    if (!device) {
        DbgPrint("KxKernelDevice::DISPIOCTL - !bValidRequest");
        return complete(irp, STATUS_INVALID_PARAMETER, 0);
    }
    KeDispatchLock lock;
    lock.lock(device, "KxKernelDevice::DISPIOCTL");
    device->ioIncrement();
    NTSTATUS status = STATUS_DELETE_PENDING;
    ULONG_PTR information = 0;
    if (device->isReadyForIo()) {
        KxIoRequest request{};
        request.mpIrp = irp;
        request.mpStack = IoGetCurrentIrpStackLocation(irp);
        request.mpKernelDevice = device;
        request.mpDevice = device->mpDevice;
        request.mpLock = &lock;
        status = device->runIoRequest(request);
        information = request.mInformation;
    }
    complete(irp, status, information);
    device->ioDecrement();
    return status;
}

NTSTATUS KxKernelDevice::runIoRequest(KxIoRequest& request)
{
    request.mCode = request.mpStack->Parameters.DeviceIoControl.IoControlCode;
    request.mLength = request.mpStack->Parameters.DeviceIoControl.OutputBufferLength;
    request.mStatus = STATUS_SUCCESS;
    request.mInformation = 0;
    const KxIoctlRow* row = findIoctlRow(request.mCode);
    if (!row) {
        request.mStatus = STATUS_INVALID_PARAMETER;
        return request.mStatus;
    }
    if (prepareIoRequest(request, *row))
        row->handler(request);
    return request.mStatus;
}

NTSTATUS KxKernelDevice::onGenericRequest(KeFile* file, TgIOCTL* request)
{
    if (!file) {
        DbgPrint("KxKernelDevice::onGenericRequest - !pKeFile\n");
        return STATUS_INVALID_HANDLE;
    }
    if (!request) {
        DbgPrint("KxKernelDevice::onGenericRequest - !pBuffer \n");
        return STATUS_INVALID_PARAMETER;
    }
    if (request->mSize != sizeof(TgIOCTL)) {
        DbgPrint("KxKernelDevice::onGenericRequest - pBuffer->mSize(%d) != sizeof(TgIOCTL)(%d)\n",
                 request->mSize, static_cast<ULONG>(sizeof(TgIOCTL)));
        return STATUS_INVALID_PARAMETER;
    }
    switch (request->mRequest) {
    case TGIOCTL_MAP_TO_USER:
        return mpDriverSM ? mpDriverSM->mapToUser(file, request) : STATUS_NO_SUCH_DEVICE;
    case TGIOCTL_GET_NOTIFICATION_CODE:
        file->getNotificationCode(request);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}
