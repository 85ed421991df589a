// The MIDI driver's entry points and the installation of its DirectMusic subdevice.
#pragma once

#include "platform/portcls.h"

extern "C" DRIVER_INITIALIZE DriverEntry;
DRIVER_UNLOAD DriverUnload;
DRIVER_ADD_DEVICE AddDevice;
NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT fdo, PIRP irp, PRESOURCELIST resources);

// Passive level; calls may come from several threads at once.
NTSTATUS addAdapterDeviceSerialised(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo,
                                    PCPFNSTARTDEVICE start, ULONG maxObjects, ULONG extensionSize);
// Reads and clears the pending slot and gives back the add-device counter.
PDEVICE_OBJECT takePendingPDO();

using MiniportCreator = NTSTATUS (*)(PUNKNOWN* unknown, REFCLSID classId, PUNKNOWN outerUnknown,
                                     POOL_TYPE poolType);

NTSTATUS installDMusSubdevice(PDEVICE_OBJECT device, PIRP irp, PWCHAR name, REFCLSID portClass,
                              MiniportCreator createMiniport, PUNKNOWN* miniportUnknown,
                              PUNKNOWN adapterUnknown);
