// The bus relations of the function device object: the children it reports to the system.
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_registry.h"

namespace {

NTSTATUS completeRequest(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Marks the child as reported and answers whether it exists.
bool reportChild(KxSubDeviceExtension* child, const char* line)
{
    if (!child)
        return false;
    DbgPrint("%s", line);
    child->mbReported = TRUE;
    return true;
}

// Paged pool, as the Plug and Play manager frees it; each entry holds a reference for it.
PDEVICE_RELATIONS buildRelations(KxSubDeviceExtension* const (&children)[2])
{
    ULONG bytes = sizeof(DEVICE_RELATIONS) + sizeof(PDEVICE_OBJECT);
    auto* relations = static_cast<PDEVICE_RELATIONS>(kxAllocPaged(bytes));
    if (!relations)
        return nullptr;
    relations->Count = 0;
    for (KxSubDeviceExtension* child : children) {
        if (!child || !child->mbReported)
            continue;
        ObReferenceObject(child->mpDeviceObject);
        relations->Objects[relations->Count++] = child->mpDeviceObject;
    }
    return relations;
}

} // namespace

// While an installation is under way the children stay hidden, until the installer asks for a
// new enumeration through "DRIVERSETUP_REENUM".
NTSTATUS KxKernelDevice::onQueryBusRelations(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.QueryDeviceRelations.Type != BusRelations)
        return passDown(irp);
    if (mDriverSetupActive) {
        DbgPrint("IRP_MN_QUERY_DEVICE_RELATIONS Setup:%d\n", mDriverSetupActive);
        if (registryGetLong(kxRegistryPath, L"DRIVERSETUP_REENUM", 0) != 0) {
            DbgPrint("IRP_MN_QUERY_DEVICE_RELATIONS Force Reenumerate(DRIVERSETUP_REENUM)\n");
            registrySetLong(kxRegistryPath, L"DRIVERSETUP_REENUM", 0);
            mDriverSetupActive = 0;
        }
    }
    bool any = false;
    if (!mDriverSetupActive) {
        any = reportChild(mpMidiChild, "register SubDevice - MIDI\n");
        any = reportChild(mpMmeChild, "register SubDevice - WDM\n") || any;
    }
    if (!any)
        return passDown(irp);
    KxSubDeviceExtension* const children[2] = {mpMidiChild, mpMmeChild};
    PDEVICE_RELATIONS relations = buildRelations(children);
    if (!relations)
        return completeRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
    irp->IoStatus.Status = STATUS_SUCCESS;
    sendDownSync(irp);
    return completeRequest(irp, STATUS_SUCCESS);
}
