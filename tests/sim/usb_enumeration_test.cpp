// A device on the simulated bus gets the function driver bound to its hardware id, and a cycled
// port gives it a new stack.
#include "sim/usb/usb_bus.h"
#include "tests/support/recording_function_driver.h"
#include "tests/support/simusb_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

size_t seen(UCHAR minor)
{
    const std::vector<UCHAR>& minors = simpnp::minorsSeen();
    return std::count(minors.begin(), minors.end(), minor);
}

TEST(UsbEnumeration, FunctionDriverBoundToTheHardwareIdStartsAndIsRebuiltByACycle)
{
    // The list is shared by the whole process, so entries left by another test would spoil the
    // counts.
    simpnp::minorsSeen().clear();
    kxsim::World world{3};
    kxsim::Driver function = world.startDriver("function", simpnp::recordingFunctionEntry);
    // The binding must exist before the plug, because the device is expected to be started already
    // when plug returns.
    world.pnp().bindDriver("USB\\VID_FFFF&PID_0001", function);
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug("probe");
    kxsim::Pnp::Device first = port.node();
    EXPECT_EQ(world.pnp().state(first), kxsim::DeviceState::Started);
    EXPECT_EQ(seen(IRP_MN_START_DEVICE), 1u);
    // A top object other than the PDO shows that the function driver has attached above it.
    EXPECT_NE(world.pnp().top(first), port.pdo());

    EXPECT_EQ(simusb::call(port.pdo(), IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_SUCCESS);
    world.runFor(500);

    EXPECT_EQ(seen(IRP_MN_SURPRISE_REMOVAL), 1u);
    EXPECT_EQ(seen(IRP_MN_REMOVE_DEVICE), 1u);
    // The first start plus that of the new node.
    EXPECT_EQ(seen(IRP_MN_START_DEVICE), 2u);
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    EXPECT_NE(port.node(), first);
}

} // namespace
