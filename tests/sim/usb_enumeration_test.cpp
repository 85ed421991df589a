// A device on the simulated bus gets the function driver bound to its hardware id, and a cycled
// port gives it a new stack.
#include "sim/usb/usb_bus.h"
#include "tests/support/simusb_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<UCHAR> functionSaw;

NTSTATUS NTAPI functionPnp(PDEVICE_OBJECT fdo, PIRP irp)
{
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    functionSaw.push_back(minor);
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
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI functionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_PNP] = functionPnp;
    driver->DriverExtension->AddDevice = addDevice;
    driver->DriverUnload = [](PDRIVER_OBJECT) {};
    return STATUS_SUCCESS;
}

size_t seen(UCHAR minor)
{
    return std::count(functionSaw.begin(), functionSaw.end(), minor);
}

TEST(UsbEnumeration, FunctionDriverBoundToTheHardwareIdStartsAndIsRebuiltByACycle)
{
    functionSaw.clear();
    kxsim::World world{3};
    kxsim::Driver function = world.startDriver("function", functionEntry);
    world.pnp().bindDriver("USB\\VID_FFFF&PID_0001", function);
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug("probe");
    kxsim::Pnp::Device first = port.node();
    EXPECT_EQ(world.pnp().state(first), kxsim::DeviceState::Started);
    EXPECT_EQ(seen(IRP_MN_START_DEVICE), 1u);
    EXPECT_NE(world.pnp().top(first), port.pdo());

    EXPECT_EQ(simusb::call(port.pdo(), IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_SUCCESS);
    world.runFor(500);

    EXPECT_EQ(seen(IRP_MN_SURPRISE_REMOVAL), 1u);
    EXPECT_EQ(seen(IRP_MN_REMOVE_DEVICE), 1u);
    EXPECT_EQ(seen(IRP_MN_START_DEVICE), 2u);
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    EXPECT_NE(port.node(), first);
}

} // namespace
