// Requests (IRPs), their stack locations and the I/O manager's services.
#pragma once

#include "io.h"

// One driver layer's view of a request. The locations sit in an array that is used from the high
// end down: the inline helpers below take the next lower driver's slot as current - 1, so each
// layer has its own parameters, control bits and completion routine.
typedef struct _IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    // The members share the same bytes, and the major and minor function codes decide which one is
    // valid. Reading a member that belongs to another request type reinterprets those bytes
    // without any error.
    union {
        struct {
            PVOID SecurityContext;
            ULONG Options;
            USHORT FileAttributes;
            USHORT ShareAccess;
            ULONG EaLength;
        } Create;
        struct {
            ULONG Length;
            ULONG POINTER_ALIGNMENT Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG POINTER_ALIGNMENT Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            // The pointer alignment of the two following lengths spreads them out: this field is
            // at offset 8 of the location, InputBufferLength at 16, IoControlCode at 24 and
            // Type3InputBuffer at 32. Packed 4-byte fields would break the assertion below.
            ULONG OutputBufferLength;
            ULONG POINTER_ALIGNMENT InputBufferLength;
            ULONG POINTER_ALIGNMENT IoControlCode;
            // For METHOD_NEITHER codes this is the caller's own pointer. It means something only
            // in that process's address space, and must be probed and read inside a guarded block.
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            CONST GUID* InterfaceType;
            USHORT Size;
            USHORT Version;
            PINTERFACE Interface;
            PVOID InterfaceSpecificData;
        } QueryInterface;
        struct {
            PDEVICE_CAPABILITIES Capabilities;
        } DeviceCapabilities;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            DEVICE_TEXT_TYPE DeviceTextType;
            ULONG LocaleId;
        } QueryDeviceText;
        struct {
            BOOLEAN InPath;
            BOOLEAN Reserved[3];
            DEVICE_USAGE_NOTIFICATION_TYPE Type;
        } UsageNotification;
        struct {
            SYSTEM_POWER_STATE PowerState;
        } WaitWake;
        struct {
            union {
                ULONG SystemContext;
                SYSTEM_POWER_STATE_CONTEXT SystemPowerStateContext;
            };
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            POWER_ACTION ShutdownType;
        } Power;
        struct {
            PCM_RESOURCE_LIST AllocatedResources;
            PCM_RESOURCE_LIST AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    // IoCopyCurrentIrpStackLocationToNext copies everything in front of this field. It and Context
    // must therefore stay last; a field added after them would not reach the next driver.
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

// As on 64-bit Windows: the arguments of a request never overlap its control code.
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.IoControlCode) == 24);
// Four 8-byte pointers from offset 8 put Argument4 at 8 + 3 * 8 = 32, the same place as
// Type3InputBuffer.
static_assert(offsetof(IO_STACK_LOCATION, Parameters.Others.Argument4) == 32);

// The fixed head of a request. IoSizeOfIrp counts the stack locations on top of this size, so
// sizeof(IRP) alone never covers a request that has any.
typedef struct _IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    // With METHOD_BUFFERED, SystemBuffer carries both input and output, so a driver must read what
    // it needs from the input before it writes the output.
    union {
        struct _IRP* MasterIrp;
        volatile LONG IrpCount;
        PVOID SystemBuffer;
    } AssociatedIrp;
    LIST_ENTRY ThreadListEntry;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CHAR StackCount;
    // Moves in step with Tail.Overlay.CurrentStackLocation: the helpers below change both
    // together. Changing just one leaves the index and the pointer naming different locations.
    CHAR CurrentLocation;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    CCHAR ApcEnvironment;
    UCHAR AllocationFlags;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    // Exchange this through IoSetCancelRoutine rather than by plain assignment, because
    // cancellation can race with the driver for it.
    volatile PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    // Apc and CompletionKey overlay the Overlay member. Writing the whole Apc destroys
    // DriverContext, the list links and CurrentStackLocation, so it can't be used while drivers
    // still walk the stack.
    union {
        struct {
            union {
                struct {
                    PVOID DriverContext[4];
                };
            };
            PETHREAD Thread;
            PCHAR AuxiliaryBuffer;
            struct {
                // The driver that currently holds the request may link it into its own queue here.
                // It must unlink the entry before it passes on or completes the request.
                LIST_ENTRY ListEntry;
                union {
                    struct _IO_STACK_LOCATION* CurrentStackLocation;
                    ULONG PacketType;
                };
            };
            struct _FILE_OBJECT* OriginalFileObject;
        } Overlay;
        KAPC Apc;
        PVOID CompletionKey;
    } Tail;
} IRP, *PIRP;

// Declared as a function type, so a driver can declare its callback with it; the pointer type that
// PoRequestPowerIrp takes follows below.
typedef VOID(NTAPI REQUEST_POWER_COMPLETE)(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                           POWER_STATE PowerState, PVOID Context,
                                           PIO_STATUS_BLOCK IoStatus);
typedef REQUEST_POWER_COMPLETE* PREQUEST_POWER_COMPLETE;

EXTERN_C
{

    // Device objects, stacks, names and interfaces.
    NTKERNELAPI NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject,
                                              ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                                              DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics,
                                              BOOLEAN Exclusive, PDEVICE_OBJECT * DeviceObject);
    NTKERNELAPI VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
    NTKERNELAPI PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice,
                                                                 PDEVICE_OBJECT TargetDevice);
    NTKERNELAPI VOID NTAPI IoDetachDevice(PDEVICE_OBJECT TargetDevice);
    NTKERNELAPI NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName,
                                                    PUNICODE_STRING DeviceName);
    NTKERNELAPI NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);
    NTKERNELAPI NTSTATUS NTAPI IoRegisterDeviceInterface(
        PDEVICE_OBJECT PhysicalDeviceObject, CONST GUID * InterfaceClassGuid,
        PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName);
    NTKERNELAPI NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName,
                                                         BOOLEAN Enable);
    NTKERNELAPI VOID NTAPI IoInvalidateDeviceRelations(PDEVICE_OBJECT DeviceObject,
                                                       DEVICE_RELATION_TYPE Type);

    // Requests.
    NTKERNELAPI PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
    NTKERNELAPI VOID NTAPI IoFreeIrp(PIRP Irp);
    NTKERNELAPI VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Iostatus);
    NTKERNELAPI PIRP NTAPI IoBuildDeviceIoControlRequest(
        ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
        ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
        BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);
    NTKERNELAPI NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
    NTKERNELAPI VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
#define IoCallDriver IofCallDriver
#define IoCompleteRequest IofCompleteRequest
    NTKERNELAPI BOOLEAN NTAPI IoCancelIrp(PIRP Irp);
    NTKERNELAPI VOID NTAPI IoAcquireCancelSpinLock(PKIRQL Irql);
    NTKERNELAPI VOID NTAPI IoReleaseCancelSpinLock(KIRQL Irql);

    // Power.
    NTKERNELAPI NTSTATUS NTAPI PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
    NTKERNELAPI VOID NTAPI PoStartNextPowerIrp(PIRP Irp);
    NTKERNELAPI POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT DeviceObject,
                                                  POWER_STATE_TYPE Type, POWER_STATE State);
    NTKERNELAPI NTSTATUS NTAPI PoRequestPowerIrp(
        PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
        PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP * Irp);

} // extern "C"

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp)
{
    return Irp->Tail.Overlay.CurrentStackLocation;
}

inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp)
{
    // Gives the slot for the driver below without moving the request. At the lowest location there
    // is no such slot, and the result points outside the array.
    return Irp->Tail.Overlay.CurrentStackLocation - 1;
}

inline VOID IoSkipCurrentIrpStackLocation(PIRP Irp)
{
    // Stepping up cancels the step down that IoCallDriver makes, so the next driver sees this same
    // location. From 2 the skip gives 3, and the call gives 2 again. Setting a completion routine
    // after a skip would overwrite this shared slot, including the routine of the driver above.
    Irp->CurrentLocation++;
    Irp->Tail.Overlay.CurrentStackLocation++;
}

inline VOID IoSetNextIrpStackLocation(PIRP Irp)
{
    // Makes the next lower slot current, for example when a driver that allocated a request wants
    // a location for itself. It must not go below the first location; nothing checks that here.
    Irp->CurrentLocation--;
    Irp->Tail.Overlay.CurrentStackLocation--;
}

inline VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp)
{
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(Irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    // Stops before CompletionRoutine and Context, so that the routine of the driver above is not
    // run a second time for the lower slot.
    __builtin_memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    // The copied control bits describe this layer (pending, when to call its routine) and must not
    // pass to the next one. This also means the copy has to come before IoSetCompletionRoutine:
    // done afterwards, it would clear the invoke flags and the routine would not be called.
    next->Control = 0;
}

inline VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine,
                                   PVOID Context, BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                   BOOLEAN InvokeOnCancel)
{
    // The routine is stored in the next driver's slot, not the caller's own, so a next location
    // must exist.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    next->CompletionRoutine = CompletionRoutine;
    next->Context = Context;
    // Starts from no flags, so an earlier registration leaves nothing behind. With all three
    // arguments FALSE the routine is stored but no condition selects it.
    next->Control = 0;
    if (InvokeOnSuccess)
        next->Control = SL_INVOKE_ON_SUCCESS;
    if (InvokeOnError)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (InvokeOnCancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}

inline VOID IoMarkIrpPending(PIRP Irp)
{
    // Marks the caller's own location, so call it before a skip moves the request and before the
    // request can be completed by someone else. A dispatch routine that marks a request must
    // return STATUS_PENDING.
    IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED;
}

inline PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine)
{
    // The atomic exchange decides who owns the request. Passing NULL and getting the old routine
    // back means the caller has won and may complete it; getting NULL back from a routine set
    // earlier means cancellation has taken it, and the cancel routine will complete it.
    return (PDRIVER_CANCEL)InterlockedExchangePointer((PVOID volatile*)&Irp->CancelRoutine,
                                                      (PVOID)CancelRoutine);
}

inline ULONG IoSizeOfIrp(CCHAR StackSize)
{
    // The size in bytes for a request with StackSize locations, to be used when a driver supplies
    // the memory itself. A request for a device needs at least that device's StackSize.
    return (ULONG)(sizeof(IRP) + StackSize * sizeof(IO_STACK_LOCATION));
}
