// The small families' control requests through the control interface of a loaded driver, on the
// product with the codec parameter block.
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/codec_parameters.h"
#include "shared/control_interface.h"
#include "sim/devices/model_rows.h"
#include "sim/usb/usb_bus.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";
constexpr char kCodecKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\ParametersTervalo";

// The vendor-protocol model under the codec product's id.
kxsim::devices::DeviceRow codecProductRow()
{
    // Bytes 8 to 11 of a USB device descriptor are the vendor and product ids, low byte first:
    // 0x1346 and 0x100A. They must agree with the hardware id that the fixture binds the driver
    // to, or the driver would not be matched to this device.
    kxsim::devices::DeviceRow row = kxsim::devices::vendorProtocolRow();
    row.device[8] = 0x46;
    row.device[9] = 0x13;
    row.device[10] = 0x0A;
    row.device[11] = 0x10;
    return row;
}

class WzControlRequests : public ::testing::Test {
protected:
    WzControlRequests()
    {
        // The registry is filled before the driver starts and the driver is bound before the
        // device is plugged in, so the start of the device already finds the volume of 99. The run
        // then gives the start time to finish and to publish the interface that is opened here.
        world.registry().createKey(kServiceKey);
        world.registry().createKey(std::string(kServiceKey) + "\\Parameters\\MME");
        world.registry().setDword(kCodecKey, "VolumeLOut", 99);
        driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
        world.pnp().bindDriver("USB\\VID_1346&PID_100A", driver);
        port = &bus.plug(std::make_shared<kxsim::devices::Device>(row));
        world.runFor(100);
        std::vector<std::string> paths = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
        if (!paths.empty())
            file = client.open(paths.front());
    }

    ~WzControlRequests() override
    {
        // A test that closes the handle itself sets it to null, which keeps it from being closed
        // twice.
        if (file)
            client.close(file);
    }

    // Places a copy in memory of the client process, as the requests are issued from that process.
    // The bytes are copied raw, so T must be trivially copyable.
    template <typename T>
    T* inClient(const T& value)
    {
        auto* copy = static_cast<T*>(client.allocate(sizeof(T)));
        std::memcpy(static_cast<void*>(copy), &value, sizeof(T));
        return copy;
    }

    // Passes no input buffer, only the output one. The set and write requests carry their data
    // there as well: the refusal of version 2 below shows that the driver reads the block from it.
    NTSTATUS send(ULONG code, void* output, ULONG length, ULONG* returned = nullptr)
    {
        return client.deviceIoControl(file, code, nullptr, 0, output, length, returned);
    }

    // Members are built in this order and destroyed in reverse, so the world must stay ahead of
    // the bus and the client that are made from it.
    kxsim::devices::DeviceRow row = codecProductRow();
    kxsim::World world{61};
    kxsim::Driver driver;
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port* port = nullptr;
    kxsim::Process client = world.createProcess("host");
    HANDLE file = nullptr;
};

TEST_F(WzControlRequests, ParametersComeFromTheRegistryAndGoBackWhenTheDeviceLeaves)
{
    ASSERT_NE(file, nullptr);
    TervaloParameters request{};
    request.mSize = sizeof(request);
    request.mVersion = kCodecParametersVersion;
    auto* block = inClient(request);
    ULONG returned = 0;
    EXPECT_EQ(send(KXIOCTL_WZ_GET_PARAMETERS, block, sizeof(*block)), STATUS_INVALID_PARAMETER)
        << "the system buffer holds no size and version without the block as input";
    // The block goes in as the input too, so that the system buffer holds its size and version.
    ASSERT_EQ(client.deviceIoControl(file, KXIOCTL_WZ_GET_PARAMETERS, block, sizeof(*block), block,
                                     sizeof(*block), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(TervaloParameters));
    // 99 is the value the fixture put in the registry. The registry holds nothing for the right
    // input, so 127 is the default.
    EXPECT_EQ(block->mVolumeLOut, 99u);
    EXPECT_EQ(block->mVolumeRIn, 127u);

    block->mVersion = 2;
    EXPECT_EQ(send(KXIOCTL_WZ_SET_PARAMETERS, block, sizeof(*block)), STATUS_INVALID_PARAMETER);
    // The refused block is still in client memory, so restoring the version is enough to make it
    // valid again. The port is changed with it, to have a value that can only reach the registry
    // through this request.
    block->mVersion = kCodecParametersVersion;
    block->mPort = 4;
    EXPECT_EQ(send(KXIOCTL_WZ_SET_PARAMETERS, block, sizeof(*block)), STATUS_SUCCESS);

    auto* bytes = static_cast<UCHAR*>(client.allocate(3));
    std::memset(bytes, 0xE1, 3);
    EXPECT_EQ(send(KXIOCTL_WZ_WRITE_BYTES, bytes, 3), STATUS_SUCCESS)
        << "nothing is queued while no stream runs";

    // The handle is closed before the unplug, so no open file is left on the device when it goes.
    // The run afterwards lets the removal finish, and only then are the saved values looked up.
    client.close(file);
    file = nullptr;
    bus.unplug(*port);
    world.runFor(100);
    EXPECT_EQ(world.registry().dword(kCodecKey, "Port"), 4u);
    EXPECT_EQ(world.registry().dword(kCodecKey, "VolumeLOut"), 99u);
}

} // namespace
