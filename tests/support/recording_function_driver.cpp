/*
 * Attaches a device above each one it is given, notes the minor code of each Plug and Play request
 * and passes the request down. The notes of all its devices go into one list, which grows until a
 * test clears it through the reference that minorsSeen returns.
 */
#include "tests/support/recording_function_driver.h"

namespace simpnp {

namespace {

std::vector<UCHAR> seen;

// The extension holds the device object below.
NTSTATUS NTAPI functionPnp(PDEVICE_OBJECT fdo, PIRP irp)
{
    // Read before the request is passed on, because it may be gone once the lower driver has
    // completed it.
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    seen.push_back(minor);
    auto lower = *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension);
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(lower, irp);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
    }
    return status;
}

NTSTATUS NTAPI addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT fdo;
    NTSTATUS status = IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN,
                                     0, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension) = IoAttachDeviceToDeviceStack(fdo, pdo);
    // A device created in AddDevice must clear this flag itself.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS NTAPI recordingFunctionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_PNP] = functionPnp;
    driver->DriverExtension->AddDevice = addDevice;
    driver->DriverUnload = [](PDRIVER_OBJECT) {};
    return STATUS_SUCCESS;
}

std::vector<UCHAR>& minorsSeen()
{
    return seen;
}

} // namespace simpnp
