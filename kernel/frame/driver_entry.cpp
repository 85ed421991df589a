#include "kernel/frame/driver_entry.h"

#include "kernel/convert/dma_converter.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/driver_name.h"
#include "shared/kernel/ke_registry.h"
#include "shared/version.h"

WCHAR kxRegistryPath[kRegistryPathBytes / sizeof(WCHAR)] = {};

namespace {

constexpr ULONG kRegistryPathChars = kRegistryPathBytes / sizeof(WCHAR);
// Any value other than 1 to 4 lets the converter table choose by the processor.
constexpr int32_t kConvertersByProcessor = 0;
constexpr PCWSTR kCheckKeys[] = {kServiceKeyPath, kServiceParametersKeyPath, kServiceMmeKeyPath};

void keepRegistryPath(PUNICODE_STRING registryPath)
{
    for (WCHAR& c : kxRegistryPath)
        c = 0;
    if (!registryPath || !registryPath->Buffer)
        return;
    ULONG chars = registryPath->Length / sizeof(WCHAR);
    if (chars > kRegistryPathChars - 1)
        chars = kRegistryPathChars - 1;
    for (ULONG i = 0; i < chars; ++i)
        kxRegistryPath[i] = registryPath->Buffer[i];
}

// A running installation wants every device to start from its defaults. The flag itself stays
// for the device objects, which read and clear it.
void clearSettingsDuringSetup()
{
    if (registryGetLong(kxRegistryPath, L"DRIVERSETUPACTIVE", 0) != 0)
        deleteKeyTree(kServiceParametersKeyPath);
}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    DbgPrint("YV-LOAD %s (USB) %s built:%s - %s\n", getDriverName(), KX_VERSION_TEXT, __DATE__,
             __TIME__);
    keepRegistryPath(nullptr);
    if (driverObject)
        driverObject->DriverUnload = DriverUnload;
    installDispatchRoutines(driverObject);
    keepRegistryPath(registryPath);
    selectDMAConverters(kConvertersByProcessor);
    clearSettingsDuringSetup();
    for (PCWSTR key : kCheckKeys)
        registrySetLong(key, L"Check", 0);
    return STATUS_SUCCESS;
}

VOID NTAPI DriverUnload(PDRIVER_OBJECT)
{
    DbgPrint("UNLOAD %s (USB) %s built:%s - %s\n", getDriverName(), KX_VERSION_TEXT, __DATE__,
             __TIME__);
}

void installDispatchRoutines(PDRIVER_OBJECT driverObject)
{
    if (!driverObject)
        return;
    driverObject->DriverExtension->AddDevice = KxKernelDevice::AddDevice;
    PDRIVER_DISPATCH* major = driverObject->MajorFunction;
    major[IRP_MJ_CREATE] = KxKernelDevice::DISPCreate;
    major[IRP_MJ_CLOSE] = KxKernelDevice::DISPClose;
    major[IRP_MJ_DEVICE_CONTROL] = KxKernelDevice::DISPIOCTL;
    major[IRP_MJ_INTERNAL_DEVICE_CONTROL] = KxKernelDevice::DISPInternalDeviceControl;
    major[IRP_MJ_POWER] = KxKernelDevice::DISPProcessPowerIrp;
    major[IRP_MJ_SYSTEM_CONTROL] = KxKernelDevice::DISPProcessSysControlIrp;
    major[IRP_MJ_PNP] = KxKernelDevice::DISPProcessPnPIrp;
}
