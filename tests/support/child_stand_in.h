// A stand-in for a driver that loads on one of the kernel driver's child devices, and requests
// sent to a device object and waited for, the way such a driver sends them.
#pragma once

#include <ntddk.h>

// A function driver that attaches above the device it is given and passes every Plug and Play,
// power and internal request down; it goes with the device's removal.
NTSTATUS NTAPI passThroughDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// The next stack location of the request, with its major and minor function set.
PIO_STACK_LOCATION prepareRequest(PIRP irp, UCHAR major, UCHAR minor);
// Sends the request and waits for its completion; answers its status, and the request is freed.
NTSTATUS sendAndWait(PDEVICE_OBJECT target, PIRP irp, ULONG_PTR* information);
// An internal device-control request straight to the device object, as the stand-in's own would
// be after it passed it down.
NTSTATUS sendInternal(PDEVICE_OBJECT target, ULONG code, void* userBuffer, void* argument,
                      ULONG_PTR* information = nullptr);
