// Entry and unload of the MIDI driver, and the port class's add-device and start callbacks. The
// physical device object reaches the start only through one driver-wide pending slot, so one
// add-device at a time may have a device waiting for its start.
#include "midi/midi_driver.h"

#include "midi/usb_midi_adapter.h"
#include "shared/kernel/ke_atomic_counter.h"

namespace {

constexpr const char kVersion[] = "v2.9.53.0";
constexpr const char kBuildDate[] = "Jan 10 2013";
constexpr const char kBuildTime[] = "17:02:55";

constexpr ULONG kMaxSubdeviceObjects = 2;
constexpr LONG kAddDeviceBudgetMs = 5000;
constexpr LONG kAddDeviceRetryMs = 20;
constexpr LONGLONG kIntervalsPerMs = 10'000;

PDEVICE_OBJECT volatile gPendingPdo = nullptr;
volatile LONG gAddDeviceCount = 0;
PDRIVER_UNLOAD gPortClassUnload = nullptr;

// The first caller to raise the counter from 0 owns the slot; the others wait their turn.
NTSTATUS waitForPendingSlot()
{
    for (LONG budget = kAddDeviceBudgetMs;; budget -= kAddDeviceRetryMs) {
        if (InterlockedIncrement(&gAddDeviceCount) == 1)
            return STATUS_SUCCESS;
        InterlockedDecrement(&gAddDeviceCount);
        if (budget - kAddDeviceRetryMs < 0)
            return STATUS_TIMEOUT;
        LARGE_INTEGER interval;
        interval.QuadPart = -kAddDeviceRetryMs * kIntervalsPerMs;
        NTSTATUS status = KeDelayExecutionThread(KernelMode, TRUE, &interval);
        if (status != STATUS_SUCCESS)
            return status;
    }
}

} // namespace

PDEVICE_OBJECT takePendingPDO()
{
    auto* pdo = static_cast<PDEVICE_OBJECT>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&gPendingPdo), nullptr));
    InterlockedDecrement(&gAddDeviceCount);
    return pdo;
}

NTSTATUS addAdapterDeviceSerialised(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo,
                                    PCPFNSTARTDEVICE start, ULONG maxObjects, ULONG extensionSize)
{
    if (!start)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = waitForPendingSlot();
    if (status != STATUS_SUCCESS)
        return status;
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&gPendingPdo), pdo);
    status = PcAddAdapterDevice(driver, pdo, start, maxObjects, extensionSize);
    if (!NT_SUCCESS(status))
        takePendingPDO();
    return status;
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    return addAdapterDeviceSerialised(driver, pdo, StartDevice, kMaxSubdeviceObjects, 0);
}

// Passive level, for IRP_MN_START_DEVICE. A start that finds no device waiting (a second start
// after a stop) leaves the counter alone: only a taken slot is given back.
NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT fdo, PIRP irp, PRESOURCELIST resources)
{
    (void)resources;
    if (!gPendingPdo)
        return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT pdo = takePendingPDO();
    if (!pdo)
        return STATUS_INVALID_PARAMETER;
    USBMidiAdapter* adapter = USBMidiAdapter::create(fdo, pdo, irp);
    if (!adapter)
        return STATUS_INSUFFICIENT_RESOURCES;
    adapter->linkToUSBDriver(); // a failed link leaves a device on which no MIDI flows
    adapter->release();         // the link and the miniport hold it now
    return STATUS_SUCCESS;
}

void NTAPI DriverUnload(PDRIVER_OBJECT driver)
{
    DbgPrint("*** DriverUnload(MIDI) %s built:%s - %s\n", kVersion, kBuildDate, kBuildTime);
    if (gPortClassUnload)
        gPortClassUnload(driver);
}

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    DbgPrint("*** DriverEntry (MIDI) %s built:%s - %s\n", kVersion, kBuildDate, kBuildTime);
    NTSTATUS status = PcInitializeAdapterDriver(driver, registryPath, AddDevice);
    if (NT_SUCCESS(status)) {
        gPortClassUnload = driver->DriverUnload;
        driver->DriverUnload = DriverUnload;
    }
    return status;
}
