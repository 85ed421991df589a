#include "kernel/frame/driver_entry.h"

#include "kernel/convert/dma_converter.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/driver_name.h"
#include "shared/kernel/ke_alloc.h"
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

ULONG wideLength(PCWSTR text)
{
    ULONG n = 0;
    while (text[n])
        ++n;
    return n;
}

HANDLE openKey(PCWSTR keyPath)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, keyPath);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes)))
        return nullptr;
    return key;
}

// The basic information of subkey `index` into the zero-filled buffer; false when the
// enumeration fails or its answer does not fit.
bool enumerateSubkey(HANDLE key, ULONG index, UCHAR (&buffer)[kKeyInfoBytes])
{
    for (UCHAR& b : buffer)
        b = 0;
    ULONG returned = 0;
    NTSTATUS status =
        ZwEnumerateKey(key, index, KeyBasicInformation, buffer, kKeyInfoBytes, &returned);
    return NT_SUCCESS(status) && returned < kKeyInfoBytes;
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
    major[IRP_MJ_POWER] = KxKernelDevice::DISPProcessPowerIrp;
    major[IRP_MJ_SYSTEM_CONTROL] = KxKernelDevice::DISPProcessSysControlIrp;
    major[IRP_MJ_PNP] = KxKernelDevice::DISPProcessPnPIrp;
}

void deleteKeyTree(PCWSTR keyPath)
{
    HANDLE key = openKey(keyPath);
    if (!key)
        return;
    deleteSubkeys(key, keyPath);
    ZwDeleteKey(key);
    ZwClose(key);
}

// Counted first and deleted from the last index down, so that no deletion moves a subkey that
// is still to come.
void deleteSubkeys(HANDLE key, PCWSTR keyPath)
{
    UCHAR buffer[kKeyInfoBytes];
    ULONG count = 0;
    while (enumerateSubkey(key, count, buffer))
        ++count;
    for (ULONG index = count; index-- > 0;) {
        if (!enumerateSubkey(key, index, buffer))
            continue;
        auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
        deleteSubkeyByName(keyPath, info->Name, info->NameLength);
    }
}

// The path is built in pool rather than on the stack: the deletion recurses once per level.
void deleteSubkeyByName(PCWSTR parentPath, PCWSTR name, ULONG nameBytes)
{
    ULONG parentChars = wideLength(parentPath);
    ULONG nameChars = nameBytes / sizeof(WCHAR);
    if (parentChars + 1 + nameChars + 1 > kRegistryPathChars)
        return;
    auto* path = static_cast<WCHAR*>(kxAlloc(kRegistryPathBytes));
    if (!path)
        return;
    ULONG at = 0;
    for (ULONG i = 0; i < parentChars; ++i)
        path[at++] = parentPath[i];
    path[at++] = L'\\';
    for (ULONG i = 0; i < nameChars; ++i)
        path[at++] = name[i];
    path[at] = 0;
    deleteKeyTree(path);
    kxFree(path, kRegistryPathBytes);
}
