// The Plug and Play and power requests that reach a device's physical device object, and the
// USBDI bus interface it hands out.
#include "sim/usb/bus_internal.h"

#include <string>

namespace kxsim::usb {

namespace {
constexpr ULONG kUsbdiVersion = 0x600;
constexpr ULONG kUsbVersion = 0x200;

// Takes the low 16 bits, highest digit first, with leading zeros kept: 0x4A becomes 004A. Higher
// bits are dropped.
std::u16string hex4(unsigned value)
{
    const char16_t* digits = u"0123456789ABCDEF";
    std::u16string text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xf];
    return text;
}

// The Plug and Play manager frees what it is given.
PWSTR pagedCopy(const std::u16string& text)
{
    // Sized from the string's stored length, not from its first zero, so lists with zeros inside
    // are copied whole. The extra character is the final terminator.
    size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<PWSTR>(ExAllocatePool(PagedPool, bytes));
    if (copy) {
        for (size_t i = 0; i < text.size(); ++i)
            copy[i] = text[i];
        copy[text.size()] = 0;
    }
    return copy;
}

std::u16string deviceId(devices::Device& device)
{
    // Vendor 0x12 with product 0x3 gives USB\VID_0012&PID_0003. The hardware ID list builds on
    // this same text, so the two answers agree.
    return u"USB\\VID_" + hex4(device.vendorId()) + u"&PID_" + hex4(device.productId());
}

// A list of strings, each ended by a zero, and one more zero at the end.
std::u16string idText(Port& port, BUS_QUERY_ID_TYPE type)
{
    devices::Device& device = port.device();
    std::u16string id = deviceId(device);
    switch (type) {
    case BusQueryDeviceID:
        return id;
    case BusQueryHardwareIDs:
        // The more specific ID, with the revision, comes first, because Plug and Play ranks
        // hardware IDs in list order. Each string gets its own zero here, and pagedCopy adds the
        // one that closes the list.
        return id + u"&REV_" + hex4(device.releaseNumber()) + u'\0' + id + u'\0';
    case BusQueryCompatibleIDs:
        // The literal must become a string object first; adding a character to the bare literal
        // would be pointer arithmetic. The zero here ends the only entry and pagedCopy's ends the
        // list.
        return std::u16string(u"USB\\COMPOSITE") + u'\0';
    case BusQueryInstanceID:
        return hex4(port.enumerations());
    default:
        // An empty text tells queryId that this ID type is not answered.
        return {};
    }
}

NTSTATUS queryId(PdoExtension& extension, PIRP irp)
{
    auto type = IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType;
    std::u16string text = idText(*extension.port, type);
    // An ID type not handled here must leave the status as it arrived, which is how the Plug and
    // Play manager learns that nobody answered.
    if (text.empty())
        return irp->IoStatus.Status;
    PWSTR copy = pagedCopy(text);
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(copy);
    return STATUS_SUCCESS;
}

NTSTATUS queryCapabilities(PIRP irp)
{
    PDEVICE_CAPABILITIES caps =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    caps->Removable = TRUE;
    caps->SurpriseRemovalOK = TRUE;
    caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
    // Each state from the first sleeping state through shutdown maps to D3; the maximum is a
    // bound, not a state. Fields not set here keep what the caller put in them.
    for (int state = PowerSystemSleeping1; state < POWER_SYSTEM_MAXIMUM; ++state)
        caps->DeviceState[state] = PowerDeviceD3;
    return STATUS_SUCCESS;
}

// The context is the BusContext pointer that fillUsbdi stored. Callbacks that need the device come
// through here, so a driver still holding the interface after the device has left gets a failure
// instead of reaching the port.
PdoExtension* present(PVOID context)
{
    auto* extension = static_cast<PdoExtension*>(context);
    return extension->gone ? nullptr : extension;
}

VOID interfaceReference(PVOID context)
{
    // Drivers may call this from different threads without a shared lock, so the count has to
    // change atomically.
    InterlockedIncrement(&static_cast<PdoExtension*>(context)->interfaceReferences);
}

VOID interfaceDereference(PVOID context)
{
    InterlockedDecrement(&static_cast<PdoExtension*>(context)->interfaceReferences);
}

VOID getUsbdiVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG capabilities)
{
    // Both outputs are optional and the context is ignored, so this answers the same way even
    // after the device is gone.
    if (version) {
        version->USBDI_Version = kUsbdiVersion;
        version->Supported_USB_Version = kUsbVersion;
    }
    if (capabilities)
        *capabilities = 0;
}

NTSTATUS queryBusTime(PVOID context, PULONG frame)
{
    PdoExtension* extension = present(context);
    // Tested before the device's presence, so a null pointer reports an invalid parameter even
    // when the device has left.
    if (!frame)
        return STATUS_INVALID_PARAMETER;
    if (!extension)
        return STATUS_DEVICE_NOT_CONNECTED;
    *frame = extension->port->bus().frameNumber();
    return STATUS_SUCCESS;
}

// This and queryBusInformation fill their slots in the interface so that a caller receives an
// error code rather than jumping through an unset pointer.
NTSTATUS submitIsoOutUrb(PVOID, PURB)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS queryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG)
{
    return STATUS_NOT_SUPPORTED;
}

BOOLEAN isDeviceHighSpeed(PVOID context)
{
    PdoExtension* extension = present(context);
    return extension && extension->port->device().speed() == devices::Speed::High;
}

// Works for both interface versions because they share these member names. Members that exist only
// in a later version must be set by the caller afterwards, as queryInterface does.
template <typename Interface>
void fillUsbdi(Interface& usbdi, USHORT version, PdoExtension& extension)
{
    usbdi.Size = sizeof(Interface);
    usbdi.Version = version;
    usbdi.BusContext = &extension;
    usbdi.InterfaceReference = interfaceReference;
    usbdi.InterfaceDereference = interfaceDereference;
    usbdi.GetUSBDIVersion = getUsbdiVersion;
    usbdi.QueryBusTime = queryBusTime;
    usbdi.SubmitIsoOutUrb = submitIsoOutUrb;
    usbdi.QueryBusInformation = queryBusInformation;
    // The interface is handed out already referenced on the receiver's behalf; the receiver gives
    // that reference back through InterfaceDereference.
    interfaceReference(&extension);
}

NTSTATUS queryInterface(PdoExtension& extension, PIRP irp)
{
    auto& query = IoGetCurrentIrpStackLocation(irp)->Parameters.QueryInterface;
    // A different interface is not this bus's to judge, so the status stays as it arrived. A USBDI
    // request with an unknown version or too small a buffer is refused outright at the end.
    if (!IsEqualGUID(*query.InterfaceType, USB_BUS_INTERFACE_USBDI_GUID))
        return irp->IoStatus.Status;
    // The size is checked before anything is written, since fillUsbdi writes into memory the
    // caller supplied.
    if (query.Version == USB_BUSIF_USBDI_VERSION_0 &&
        query.Size >= sizeof(USB_BUS_INTERFACE_USBDI_V0)) {
        fillUsbdi(*reinterpret_cast<USB_BUS_INTERFACE_USBDI_V0*>(query.Interface),
                  USB_BUSIF_USBDI_VERSION_0, extension);
        return STATUS_SUCCESS;
    }
    if (query.Version == USB_BUSIF_USBDI_VERSION_1 &&
        query.Size >= sizeof(USB_BUS_INTERFACE_USBDI_V1)) {
        auto* usbdi = reinterpret_cast<USB_BUS_INTERFACE_USBDI_V1*>(query.Interface);
        fillUsbdi(*usbdi, USB_BUSIF_USBDI_VERSION_1, extension);
        usbdi->IsDeviceHighSpeed = isDeviceHighSpeed;
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_SUPPORTED;
}

// Leaves Information alone, because queryId returns its string pointer there. The status is
// returned from the parameter, as the request may no longer exist after IoCompleteRequest.
NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The stack above is gone: the object goes once the device is, and at once when it already is.
NTSTATUS removeDevice(PDEVICE_OBJECT pdo, PIRP irp)
{
    PdoExtension* extension = extensionOf(pdo);
    // True for only one removal: with gone set and retired clear it is true and retired becomes
    // true, so a repeated removal yields false. While the device is still present, only removed is
    // recorded.
    bool retire = extension->gone && !extension->retired;
    extension->removed = true;
    extension->retired = extension->retired || retire;
    complete(irp, STATUS_SUCCESS);
    // Comes after completion, since the request still refers to the device object until then.
    if (retire)
        extension->bus->retire(pdo);
    return STATUS_SUCCESS;
}
} // namespace

NTSTATUS dispatchPnp(PDEVICE_OBJECT pdo, PIRP irp)
{
    PdoExtension* extension = extensionOf(pdo);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_REMOVE_DEVICE:
        return removeDevice(pdo, irp);
    case IRP_MN_START_DEVICE:
        // A device that was removed while still present can be started again, so the mark left by
        // removeDevice has to go.
        extension->removed = false;
        return complete(irp, extension->gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS);
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        return complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_CAPABILITIES:
        return complete(irp, queryCapabilities(irp));
    case IRP_MN_QUERY_ID:
        // The port is not consulted once the device is gone; the request goes back with the status
        // it came with.
        return complete(irp, extension->gone ? irp->IoStatus.Status : queryId(*extension, irp));
    case IRP_MN_QUERY_INTERFACE:
        return complete(irp, queryInterface(*extension, irp));
    default:
        // Unknown minor codes must be completed with their status unchanged, or the sender would
        // take them for handled.
        return complete(irp, irp->IoStatus.Status);
    }
}

NTSTATUS dispatchPower(PDEVICE_OBJECT, PIRP irp)
{
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    NTSTATUS status = irp->IoStatus.Status;
    if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER)
        status = STATUS_SUCCESS;
    // Has to be called while this driver still owns the request, so it precedes completion.
    PoStartNextPowerIrp(irp);
    return complete(irp, status);
}

} // namespace kxsim::usb
