// Executive services: pool, objects and handles, probes of user memory, debug output.
#pragma once

#include "ke.h"

typedef enum _POOL_TYPE {
    NonPagedPool,
    NonPagedPoolExecute = NonPagedPool,
    PagedPool,
    NonPagedPoolMustSucceed = NonPagedPool + 2,
    DontUseThisType,
    NonPagedPoolCacheAligned = NonPagedPool + 4,
    PagedPoolCacheAligned,
    NonPagedPoolNx = 512
} POOL_TYPE;

typedef struct _OBJECT_TYPE* POBJECT_TYPE;

typedef struct _OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
} OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;

EXTERN_C
{

    // Pool. Fresh blocks are filled with a pattern, never zeros.
    NTKERNELAPI PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
    NTKERNELAPI PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes,
                                                  ULONG Tag);
    NTKERNELAPI VOID NTAPI ExFreePool(PVOID P);
    NTKERNELAPI VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag);

    // Raises a status as an exception that a guarded block of the caller catches.
    NTKERNELAPI VOID NTAPI ExRaiseStatus(NTSTATUS Status);

    // Objects and handles.
    extern NTSYSAPI POBJECT_TYPE* ExEventObjectType;
    extern NTSYSAPI POBJECT_TYPE* IoFileObjectType;
    extern NTSYSAPI POBJECT_TYPE* PsThreadType;
    extern NTSYSAPI POBJECT_TYPE* PsProcessType;
    NTKERNELAPI NTSTATUS NTAPI ObReferenceObjectByHandle(
        HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
        KPROCESSOR_MODE AccessMode, PVOID * Object, POBJECT_HANDLE_INFORMATION HandleInformation);
    NTKERNELAPI LONG_PTR FASTCALL ObfReferenceObject(PVOID Object);
    NTKERNELAPI LONG_PTR FASTCALL ObfDereferenceObject(PVOID Object);
#define ObReferenceObject ObfReferenceObject
#define ObDereferenceObject ObfDereferenceObject
    NTSYSAPI NTSTATUS NTAPI ZwClose(HANDLE Handle);

    // User memory. A bad range raises STATUS_ACCESS_VIOLATION.
    NTKERNELAPI VOID NTAPI ProbeForRead(CONST VOID * Address, SIZE_T Length, ULONG Alignment);
    NTKERNELAPI VOID NTAPI ProbeForWrite(PVOID Address, SIZE_T Length, ULONG Alignment);

    // Debug output, captured line by line. No format checks: the kernel's printf knows %ws.
    NTSYSAPI ULONG __cdecl DbgPrint(PCSTR Format, ...);
    NTSYSAPI VOID NTAPI DbgBreakPoint(VOID);

} // extern "C"

#define DPFLTR_IHVDRIVER_ID 77
#define DPFLTR_ERROR_LEVEL 0
#define DPFLTR_WARNING_LEVEL 1
#define DPFLTR_TRACE_LEVEL 2
#define DPFLTR_INFO_LEVEL 3

#if DBG
#define KdPrint(_x_) DbgPrint _x_
#define ASSERT(exp) ((!(exp)) ? (DbgPrint("assertion failed: %s\n", #exp), FALSE) : TRUE)
#else
#define KdPrint(_x_)
#define ASSERT(exp) ((void)0)
#endif
