// The children's device extension: its identity strings, its Plug and Play and power answers and
// the deletion of the child's device object. A bus driver completes its children's requests
// itself; none is passed on.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "platform/guard.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/usb_id.h"

namespace {

constexpr char kUsbPrefix[] = "USB\\VID_";
constexpr char kProductPart[] = "&PID_";
constexpr UCHAR kPnpMinorAfterKnown = 0x18;

// Appends text at pos, never past the last byte of the field, which stays zero.
ULONG append(char (&field)[kSubDeviceTextLength], ULONG pos, const char* text)
{
    while (*text && pos < kSubDeviceTextLength - 1)
        field[pos++] = *text++;
    field[pos] = 0;
    return pos;
}

ULONG appendHex(char (&field)[kSubDeviceTextLength], ULONG pos, ULONG value, ULONG digits)
{
    char text[9] = {};
    for (ULONG i = 0; i < digits && i < 8; ++i)
        text[i] = kxHexDigit(value >> (4 * (digits - 1 - i)));
    return append(field, pos, text);
}

NTSTATUS completeWith(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Requests that a child answers with success and nothing else.
bool answersPlainSuccess(UCHAR minor)
{
    switch (minor) {
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_FILTER_RESOURCE_REQUIREMENTS:
    case IRP_MN_READ_CONFIG:
    case IRP_MN_WRITE_CONFIG:
    case IRP_MN_EJECT:
    case IRP_MN_SET_LOCK:
    case IRP_MN_QUERY_PNP_DEVICE_STATE:
    case IRP_MN_DEVICE_USAGE_NOTIFICATION:
        return true;
    default:
        return false;
    }
}

struct RemoveStep {
    KxSubDeviceExtension* child;
};

void deleteChildObject(void* context)
{
    KxSubDeviceExtension* child = static_cast<RemoveStep*>(context)->child;
    PDEVICE_OBJECT object = child->mpDeviceObject;
    if (!object)
        return;
    child->mpDeviceObject = nullptr;
    ObDereferenceObject(object);
    IoDeleteDevice(object);
}

} // namespace

char kxHexDigit(ULONG value)
{
    value &= 0xF;
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

PWCHAR kxAnsiToUnicodeAlloc(const char* text)
{
    if (!text)
        return nullptr;
    ULONG length = 0;
    while (text[length])
        ++length;
    auto* wide = static_cast<PWCHAR>(kxAllocPaged((length + 2) * sizeof(WCHAR)));
    if (!wide)
        return nullptr;
    RtlZeroMemory(wide, (length + 2) * sizeof(WCHAR));
    for (ULONG i = 0; i < length; ++i)
        wide[i] = static_cast<UCHAR>(text[i]);
    return wide;
}

void KxSubDeviceExtension::init(KxKernelDevice* parent, PDEVICE_OBJECT deviceObject,
                                USHORT idVendor, USHORT idProduct, UCHAR interfaceNumber,
                                const char* fixedIdentity, const char* deviceText, bool midiField)
{
    mpParent = parent;
    mpDeviceObject = deviceObject;
    ObReferenceObject(deviceObject);
    mbSurpriseRemoved = FALSE;
    mbStopping = FALSE;
    mbStarted = FALSE;
    mbLowPower = FALSE;
    mbReported = FALSE;
    KeInitializeSpinLock(&mLock);
    mIdentity[0] = 0;
    if (idVendor == 0 && idProduct == 0 && interfaceNumber == 0) {
        append(mIdentity, 0, fixedIdentity ? fixedIdentity : "");
    } else {
        ULONG pos = append(mIdentity, 0, kUsbPrefix);
        pos = appendHex(mIdentity, pos, idVendor, 4);
        pos = append(mIdentity, pos, kProductPart);
        pos = appendHex(mIdentity, pos, idProduct, 4);
        UsbId id(idVendor, idProduct);
        bool named = id.hasStreamMidi() || id.hasMidiInterface();
        if (interfaceNumber != 0 || named) {
            pos = append(mIdentity, pos, midiField ? "&MIDI_" : "&MI_");
            appendHex(mIdentity, pos, interfaceNumber, 2);
        }
    }
    mDeviceText[0] = 0;
    append(mDeviceText, 0, deviceText ? deviceText : "");
}

void KxSubDeviceExtension::setState(bool started, bool lowPower)
{
    mbStarted = started;
    mbLowPower = lowPower;
    if (!started)
        mbReported = FALSE;
}

bool KxSubDeviceExtension::isMidiChild() const
{
    return mpDeviceObject && mpDeviceObject->DeviceType == KXDEVICE_TYPE_MIDI;
}

NTSTATUS KxSubDeviceExtension::dispatchPnP(PIRP irp)
{
    mpParent->ioIncrement();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    UCHAR minor = stack->MinorFunction;
    NTSTATUS status = irp->IoStatus.Status;
    if (answersPlainSuccess(minor))
        status = STATUS_SUCCESS;
    else if (minor == IRP_MN_START_DEVICE)
        status = onStart();
    else if (minor == IRP_MN_REMOVE_DEVICE)
        status = onRemove();
    else if (minor == IRP_MN_STOP_DEVICE)
        status = onStop();
    else if (minor == IRP_MN_QUERY_DEVICE_RELATIONS)
        status = onQueryDeviceRelations(irp);
    else if (minor == IRP_MN_QUERY_CAPABILITIES)
        status = onQueryCapabilities(irp);
    else if (minor == IRP_MN_QUERY_DEVICE_TEXT)
        status = onQueryDeviceText(irp);
    else if (minor == IRP_MN_QUERY_ID)
        status = onQueryId(irp);
    else if (minor == IRP_MN_SURPRISE_REMOVAL)
        status = onSurpriseRemoval();
    else if (minor == IRP_MN_QUERY_BUS_INFORMATION || minor == kPnpMinorAfterKnown)
        status = STATUS_NOT_SUPPORTED;
    KxKernelDevice* parent = mpParent;
    completeWith(irp, status);
    parent->ioDecrement();
    return status;
}

NTSTATUS KxSubDeviceExtension::onStart()
{
    KxDevice* device = mpParent->device();
    if (isMidiChild() && device && !device->hasStreamMidi())
        mpParent->createMidiForwardPool(kMidiForwardSlots);
    setState(true, false);
    return STATUS_SUCCESS;
}

// The device object stays: the parent's removal deletes it.
NTSTATUS KxSubDeviceExtension::onRemove()
{
    bool midi = isMidiChild();
    if (midi) {
        DbgPrint("...REMOVE MIDI\n");
        mpParent->notifyMidiClientRemoved();
    } else {
        DbgPrint("...REMOVE WDM\n");
        mpParent->detachWDM(true, true);
    }
    setState(false, false);
    if (midi) {
        cancelForwarded();
        mpParent->freeMidiForwardPool();
    }
    return STATUS_SUCCESS;
}

NTSTATUS KxSubDeviceExtension::onStop()
{
    setState(false, false);
    if (!isMidiChild())
        mpParent->detachWDM(false, true);
    return STATUS_SUCCESS;
}

NTSTATUS KxSubDeviceExtension::onQueryDeviceRelations(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.QueryDeviceRelations.Type != TargetDeviceRelation)
        return irp->IoStatus.Status;
    auto* relations = static_cast<PDEVICE_RELATIONS>(kxAllocPaged(sizeof(DEVICE_RELATIONS)));
    if (!relations)
        return STATUS_INSUFFICIENT_RESOURCES;
    relations->Count = 1;
    relations->Objects[0] = mpDeviceObject;
    ObReferenceObject(mpDeviceObject);
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
    return STATUS_SUCCESS;
}

NTSTATUS KxSubDeviceExtension::onQueryCapabilities(PIRP irp)
{
    PDEVICE_CAPABILITIES capabilities =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    if (!capabilities)
        return STATUS_NOT_SUPPORTED;
    capabilities->SilentInstall = TRUE;
    capabilities->SurpriseRemovalOK = TRUE;
    return STATUS_SUCCESS;
}

// A string that cannot be had leaves the answer empty and says so.
NTSTATUS KxSubDeviceExtension::onQueryDeviceText(PIRP irp)
{
    DEVICE_TEXT_TYPE type =
        IoGetCurrentIrpStackLocation(irp)->Parameters.QueryDeviceText.DeviceTextType;
    if (type != DeviceTextDescription && type != DeviceTextLocationInformation)
        return irp->IoStatus.Status;
    PWCHAR text = kxAnsiToUnicodeAlloc(mDeviceText);
    if (!text)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(text);
    return STATUS_SUCCESS;
}

NTSTATUS KxSubDeviceExtension::onQueryId(PIRP irp)
{
    BUS_QUERY_ID_TYPE type = IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType;
    const char* answer = nullptr;
    if (type == BusQueryDeviceID || type == BusQueryHardwareIDs || type == BusQueryCompatibleIDs)
        answer = mIdentity;
    else if (type == BusQueryInstanceID)
        answer = kSubDeviceInstanceId;
    if (!answer)
        return irp->IoStatus.Status;
    PWCHAR text = kxAnsiToUnicodeAlloc(answer);
    if (!text)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(text);
    return STATUS_SUCCESS;
}

NTSTATUS KxSubDeviceExtension::onSurpriseRemoval()
{
    mbSurpriseRemoved = TRUE;
    cancelForwarded();
    return STATUS_SUCCESS;
}

NTSTATUS KxSubDeviceExtension::dispatchPower(PIRP irp)
{
    KxKernelDevice* parent = mpParent;
    parent->ioIncrement();
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    NTSTATUS status = irp->IoStatus.Status;
    if (minor == IRP_MN_WAIT_WAKE || minor == IRP_MN_POWER_SEQUENCE)
        status = STATUS_NOT_SUPPORTED;
    else if (minor == IRP_MN_SET_POWER)
        status = onSetPower(irp);
    else if (minor == IRP_MN_QUERY_POWER)
        status = STATUS_SUCCESS;
    PoStartNextPowerIrp(irp);
    completeWith(irp, status);
    parent->ioDecrement();
    return status;
}

// Any low state is taken as D3; the system states need nothing of a child.
NTSTATUS KxSubDeviceExtension::onSetPower(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.Power.Type != DevicePowerState)
        return STATUS_SUCCESS;
    if (stack->Parameters.Power.State.DeviceState == PowerDeviceD0) {
        setState(true, false);
        return STATUS_SUCCESS;
    }
    bool midi = isMidiChild();
    if (!midi)
        mpParent->detachWDM(false, true);
    setState(false, true);
    if (midi)
        cancelForwarded();
    POWER_STATE state;
    state.DeviceState = PowerDeviceD3;
    PoSetPowerState(mpDeviceObject, DevicePowerState, state);
    return STATUS_SUCCESS;
}

void KxSubDeviceExtension::removeDevice()
{
    KIRQL irql = KeGetCurrentIrql();
    if (irql > PASSIVE_LEVEL) {
        DbgPrint("ASSERT KxSubDeviceExtension::removeDevice() IRQL is %d\n", irql);
        return;
    }
    RemoveStep step{this};
    if (!kxGuard(deleteChildObject, &step))
        DbgPrint("CAUGHT EXCEPTION IN KxSubDeviceExtension::removeDevice()\n");
}

void KxSubDeviceExtension::cancelForwarded()
{
    if (KeGetCurrentIrql() == PASSIVE_LEVEL && mpParent)
        mpParent->mMidiForwardPool.cancelAll();
}
