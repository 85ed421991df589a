// The control interface as a client process sees it: the kinds of open, the request table with
// its length, handle and pointer checks, the shared view, and handles that outlive the device.
#include "kernel/device/kx_device.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/mixer_layout.h"
#include "shared/notifications.h"
#include "shared/version.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/device.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr NTSTATUS OK = STATUS_SUCCESS;
constexpr NTSTATUS BAD = STATUS_INVALID_PARAMETER;
constexpr NTSTATUS BAD3 = STATUS_INVALID_PARAMETER_3;
constexpr NTSTATUS AV = STATUS_ACCESS_VIOLATION;

constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";

class ControlInterfaceClient : public ::testing::Test {
protected:
    ControlInterfaceClient()
    {
        world.registry().createKey(kServiceKey);
        world.registry().createKey(std::string(kServiceKey) + "\\Parameters\\MME");
        driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
        world.pnp().bindDriver("USB\\VID_0A4A&PID_C0D1", driver);
        port = &bus.plug("vendor");
    }

    std::string path() const
    {
        std::vector<std::string> paths = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
        return paths.empty() ? std::string() : paths.front();
    }

    HANDLE open(const std::string& kind, NTSTATUS* status = nullptr)
    {
        HANDLE handle = client.open(path() + kind, status);
        if (handle)
            handles.push_back(handle);
        return handle;
    }

    // What a test left open is closed before the bus goes.
    void TearDown() override
    {
        for (HANDLE handle : handles)
            client.close(handle);
    }

    // A request as the client library sends it: the record in the output buffer, no input.
    NTSTATUS send(HANDLE file, ULONG code, void* output, ULONG length, ULONG* returned = nullptr)
    {
        return client.deviceIoControl(file, code, nullptr, 0, output, length, returned);
    }

    // A record in the client's own memory.
    template <typename T>
    T* inClient(const T& value)
    {
        auto* copy = static_cast<T*>(client.allocate(sizeof(T)));
        std::memcpy(static_cast<void*>(copy), &value, sizeof(T));
        return copy;
    }

    // User memory of the client that is no longer valid.
    void* badPointer()
    {
        void* block = client.allocate(4096);
        client.release(block);
        return block;
    }

    kxsim::World world{51};
    kxsim::Driver driver;
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port* port = nullptr;
    kxsim::Process client = world.createProcess("host");
    std::vector<HANDLE> handles;
};

TEST_F(ControlInterfaceClient, OpenKindsAreChosenByTheNameAndRefusedWhenUnknownOrFull)
{
    struct Case {
        const char* name;
        NTSTATUS status;
    } cases[] = {
        {"", STATUS_SUCCESS},
        {"\\IO_ASIO", STATUS_SUCCESS},
        {"\\io_asio", STATUS_INVALID_PARAMETER},
        {"\\SOMETHING", STATUS_INVALID_PARAMETER},
        {"\\IO_SINGLE_INSTANCE", STATUS_SUCCESS},
        {"\\IO_SINGLE_INSTANCE", STATUS_INVALID_PARAMETER},
        {"\\FW_UPDATE", STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        NTSTATUS status = 0;
        open(c.name, &status);
        EXPECT_EQ(status, c.status) << "'" << c.name << "'";
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(open("\\CONTROL"), nullptr) << i;
    NTSTATUS status = 0;
    EXPECT_EQ(open("\\CONTROL", &status), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER) << "the fifth control open finds no slot";
}

// For every request, what a wrong length and a wrong kind of handle get; for each request that
// reads its record from the caller's output buffer, what a bad pointer gets. Requests that act on
// the device without a length check (cycle, unconfigure, reconfigure, relations, level-info
// attach and detach) are left to their own tests.
TEST_F(ControlInterfaceClient, RequestTableAnswersWrongLengthWrongHandleAndBadPointer)
{
    HANDLE generic = open("");
    HANDLE asio = open("\\IO_ASIO");
    ASSERT_NE(generic, nullptr);
    ASSERT_NE(asio, nullptr);
    struct Row {
        ULONG code;
        ULONG length; // a right length; a wrong one is this less one (or 0 for 1)
        NTSTATUS wrongLength;
        bool caller;     // a bad pointer gets STATUS_ACCESS_VIOLATION
        bool deviceFile; // a generic handle gets STATUS_INVALID_PARAMETER
    } rows[] = {
        {KXIOCTL_GET_VENDOR_STRING, 1, BAD3, false, false},
        {KXIOCTL_GET_PRODUCT_STRING, 1, BAD3, false, false},
        {KXIOCTL_STD_VENDOR_REQUEST, 7, BAD3, false, false},
        {KXIOCTL_GET_DEVICE_DESCRIPTION, 98584, BAD3, false, false},
        {KXIOCTL_GENERIC_REQUEST, 24, OK, true, false},
        {KXIOCTL_GET_DEVICE_SETTINGS, 72, BAD3, false, false},
        {KXIOCTL_SET_STREAM_FORMAT, 24, OK, true, false},
        {KXIOCTL_ATTACH_STREAM, 16, BAD, true, true},
        {KXIOCTL_GET_NOTIFICATION, 8, BAD, false, false},
        {KXIOCTL_GET_INTERFACE_VERSION, 4, OK, false, false},
        {KXIOCTL_SET_MIXER_STATE, 3844, OK, true, false},
        {KXIOCTL_GET_MIXER_STATE, 3844, OK, false, false},
        {KXIOCTL_SET_HUB_MODE, 4, OK, false, false},
        {KXIOCTL_GET_DEVICE_DESCRIPTOR, 16, OK, false, false},
        {KXIOCTL_GET_HIGH_SPEED, 4, OK, false, false},
        {KXIOCTL_GET_DRIVER_VERSION, 4, OK, false, false},
        {KXIOCTL_SET_CLIENT_ID, 4, BAD, true, true},
        {KXIOCTL_COUNT_CLIENT_FILES, 4, BAD, false, false},
        {KXIOCTL_GET_FILE_COUNT, 4, BAD, false, false},
        {KXIOCTL_READ_STATUS_BYTE, 8, BAD, false, false},
        {KXIOCTL_WZ_WRITE_BYTES, 1, BAD, true, false},
        {KXIOCTL_WZ_SET_PARAMETERS, 1, BAD, true, false},
        {KXIOCTL_WZ_GET_PARAMETERS, 1, BAD, false, false},
        {KXIOCTL_GET_PEAK_LEVELS, 64, BAD, false, false},
        {KXIOCTL_OBX_REQUEST, 260, OK, false, false},
        {KXIOCTL_OBX_FILE_REQUEST, 260, OK, false, false},
        {KXIOCTL_REGISTER_APC_BS, 24, BAD, true, false},
        {KXIOCTL_REGISTER_APC_Notify, 24, BAD, true, false},
        {KXIOCTL_GET_LEVELINFO_EX, 256, BAD, false, false},
    };
    auto* buffer = static_cast<uint8_t*>(client.allocate(100000));
    for (const Row& row : rows) {
        ULONG returned = 99;
        ULONG wrong = row.length == 1 ? 0 : row.length - 1;
        EXPECT_EQ(send(asio, row.code, buffer, wrong, &returned), row.wrongLength)
            << std::hex << row.code;
        EXPECT_EQ(returned, 0u) << std::hex << row.code << ": a failed check answers nothing";
        if (row.deviceFile) {
            std::memset(buffer, 0, 100000);
            EXPECT_EQ(send(generic, row.code, buffer, row.length), BAD) << std::hex << row.code;
        }
        HANDLE fitting = row.deviceFile ? asio : generic;
        if (row.caller) {
            EXPECT_EQ(send(fitting, row.code, badPointer(), row.length), AV)
                << std::hex << row.code;
        }
    }
    ULONG returned = 99;
    TgIOCTL* request = inClient(TgIOCTL{sizeof(TgIOCTL), TGIOCTL_GET_NOTIFICATION_CODE, 0, 0, 0});
    EXPECT_EQ(send(asio, KXIOCTL_GENERIC_REQUEST, request, sizeof(TgIOCTL), &returned), OK);
    EXPECT_EQ(returned, 0u) << "a generic request on a named open answers nothing";
    EXPECT_EQ(send(asio, 0x2200FC, buffer, 4), BAD) << "an unknown code";
}

TEST_F(ControlInterfaceClient, OpenMapAndCloseLeaveNothingBehind)
{
    HANDLE generic = open("");
    TgIOCTL* map = inClient(TgIOCTL{sizeof(TgIOCTL), TGIOCTL_MAP_TO_USER,
                                    TGIOCTL_MEMORY_TYPE_SHARED_BLOCK, KX_SHARED_VIEW_BYTES, 0});
    ULONG returned = 0;
    ASSERT_EQ(send(generic, KXIOCTL_GENERIC_REQUEST, map, sizeof(TgIOCTL), &returned), OK);
    EXPECT_EQ(returned, sizeof(TgIOCTL));
    ASSERT_NE(map->mResult, 0u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(map->mResult), KX_INTERFACE_VERSION);

    TgIOCTL* shortRecord = inClient(*map);
    shortRecord->mSize = 20;
    EXPECT_EQ(send(generic, KXIOCTL_GENERIC_REQUEST, shortRecord, sizeof(TgIOCTL)), BAD);
    EXPECT_TRUE(loggedLine(
        world, "KxKernelDevice::onGenericRequest - pBuffer->mSize(20) != sizeof(TgIOCTL)(24)"));

    EXPECT_EQ(client.close(generic), STATUS_SUCCESS);
    EXPECT_TRUE(loggedLine(world, "Closing Generic File"));
    EXPECT_TRUE(loggedLine(world, "..need to unmap memory"));
    bus.unplug(*port);
    driver.unload();
}

TEST_F(ControlInterfaceClient, SetMixerStateAnswersTheRecordWithItsAnswerWord)
{
    HANDLE control = open("\\CONTROL");
    auto* layout = inClient(UacMixerLayout{});
    ULONG returned = 0;
    ASSERT_EQ(send(control, KXIOCTL_GET_MIXER_STATE, layout, sizeof(UacMixerLayout), &returned),
              OK);
    EXPECT_EQ(returned, sizeof(UacMixerLayout));
    ASSERT_EQ(send(control, KXIOCTL_SET_MIXER_STATE, layout, sizeof(UacMixerLayout), &returned),
              OK);
    EXPECT_EQ(returned, sizeof(UacMixerLayout))
        << "the client reads the answer word from the record";
}

// The system buffer holds the caller's 8-byte head and then stale pool: the data of an OUT
// request must go to the device as zeros, not as whatever the pool held.
TEST_F(ControlInterfaceClient, SystemBufferBeyondTheInputIsZeroedBeforeTheHandlerRuns)
{
    HANDLE control = open("\\CONTROL");
    auto* head = inClient(VENDOR_OR_CLASS_REQUEST{0x40, 0x55, 0x1234, 0x0002, 0});
    auto* output = static_cast<uint8_t*>(client.allocate(12));
    std::memset(output, 0xEE, 12);
    port->device().clearControlLog();
    ULONG returned = 0;
    ASSERT_EQ(client.deviceIoControl(control, KXIOCTL_STD_VENDOR_REQUEST, head,
                                     sizeof(VENDOR_OR_CLASS_REQUEST), output, 12, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 0u) << "an OUT request answers nothing";
    bool seen = false;
    for (const auto& record : port->device().controlLog()) {
        if (record.setup.request != 0x55)
            continue;
        seen = true;
        EXPECT_EQ(record.setup.value, 0x1234);
        EXPECT_EQ(record.data, std::vector<uint8_t>(4, 0));
    }
    EXPECT_TRUE(seen);

    HANDLE shortOne = open("\\CONTROL");
    EXPECT_EQ(send(shortOne, KXIOCTL_STD_VENDOR_REQUEST, output, 6), STATUS_INVALID_PARAMETER_3);
    EXPECT_TRUE(loggedLine(world, "Error: sKXIOCTL_STD_VENDOR_REQUEST STATUS_INVALID_PARAMETER_3 "
                                  "uBufferLength:6 VENDOR_OR_CLASS_REQUEST:8"));
}

TEST_F(ControlInterfaceClient, AfterUnconfigureOnlyTheFirmwareUpdaterGetsIn)
{
    HANDLE control = open("\\CONTROL");
    EXPECT_EQ(send(control, KXIOCTL_UNCONFIGURE_DEVICE, nullptr, 0), STATUS_SUCCESS);
    NTSTATUS status = 0;
    EXPECT_EQ(open("", &status), nullptr);
    EXPECT_EQ(status, STATUS_DELETE_PENDING);
    EXPECT_NE(open("\\FW_UPDATE"), nullptr);
    EXPECT_EQ(send(control, KXIOCTL_UNCONFIGURE_DEVICE, nullptr, 0), STATUS_SUCCESS)
        << "a second one does nothing";
}

// A stream handle opened before a reconfiguration: its attach during or after it starts no stream
// on the pipes that the reconfiguration rebuilds (a hostile client's reconfiguration once freed
// them under a starting stream).
TEST_F(ControlInterfaceClient, AnAttachAfterAReconfigurationStartsNoStream)
{
    HANDLE stream = open("\\IO_ASIO");
    HANDLE control = open("\\CONTROL");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(send(control, KXIOCTL_RECONFIGURE_DEVICE, nullptr, 0), STATUS_SUCCESS);
    world.runFor(100);
    auto* block = static_cast<AudioSMClient*>(client.allocate(sizeof(AudioSMClient)));
    KxStreamAttach attach{};
    attach.mAttach = 1;
    attach.mClientBlock = reinterpret_cast<uint64_t>(block);
    EXPECT_EQ(send(stream, KXIOCTL_ATTACH_STREAM, inClient(attach), sizeof attach), STATUS_SUCCESS);
    world.runFor(50);
    EXPECT_TRUE(world.logContains("KxDevice::startDevice - reconfiguring"));
    EXPECT_EQ(port->pendingRequests(), 0u);
}

// Surprise removal with handles open: their requests fail, their closes succeed, and once the
// last one is closed the device goes and nothing is left.
TEST_F(ControlInterfaceClient, HandlesThatOutliveTheDeviceFailTheirRequestsAndCloseCleanly)
{
    HANDLE generic = open("");
    HANDLE asio = open("\\IO_ASIO");
    TgIOCTL* map = inClient(TgIOCTL{sizeof(TgIOCTL), TGIOCTL_MAP_TO_USER,
                                    TGIOCTL_MEMORY_TYPE_SHARED_BLOCK, KX_SHARED_VIEW_BYTES, 0});
    ASSERT_EQ(send(generic, KXIOCTL_GENERIC_REQUEST, map, sizeof(TgIOCTL)), OK);
    bus.unplug(*port);
    world.runFor(100);
    auto* version = static_cast<ULONG*>(client.allocate(4));
    EXPECT_EQ(send(generic, KXIOCTL_GET_INTERFACE_VERSION, version, 4), STATUS_DELETE_PENDING);
    EXPECT_EQ(send(asio, KXIOCTL_GET_INTERFACE_VERSION, version, 4), STATUS_DELETE_PENDING);
    EXPECT_EQ(client.close(generic), STATUS_SUCCESS);
    EXPECT_EQ(client.close(asio), STATUS_SUCCESS);
    world.runFor(100);
    driver.unload();
}

} // namespace

namespace {

size_t requestsSeen(kxsim::usb::Port& port, uint8_t request)
{
    size_t count = 0;
    for (const auto& record : port.device().controlLog())
        count += record.setup.request == request;
    return count;
}

constexpr uint8_t kVendorReset = 'r';
constexpr uint8_t kGetDescriptor = 0x06;

TEST_F(ControlInterfaceClient, WorkThreadSendsTheResetRequestAndDropsARestartWhileStopped)
{
    KxKernelDevice* kernel = KxKernelDevice::fromDeviceObject(world.pnp().top(port->node()));
    ASSERT_NE(kernel, nullptr);
    port->device().clearControlLog();
    world.clearLog();
    EXPECT_TRUE(kernel->postWork(WORK_RESTART_STREAM));
    EXPECT_TRUE(kernel->postWork(WORK_RESET_REQUEST));
    world.runFor(50);
    EXPECT_FALSE(loggedLine(world, "WORK_RESTART_STREAM")) << "nothing streams: nothing to restart";
    EXPECT_TRUE(loggedLine(world, "RESET REQUEST TO DEVICE"));
    EXPECT_EQ(requestsSeen(*port, kVendorReset), 1u);
}

// The device is gone with a handle open: the recovery of a broken stream touches nothing.
TEST_F(ControlInterfaceClient, BrokenStreamOfASurpriseRemovedDeviceTouchesNothing)
{
    open("\\CONTROL");
    KxKernelDevice* kernel = KxKernelDevice::fromDeviceObject(world.pnp().top(port->node()));
    bus.unplug(*port);
    world.runFor(10);
    port->device().clearControlLog();
    kernel->dispatchHandleStreamBroken();
    EXPECT_TRUE(loggedLine(world, "...m_bSurpriseRemovalCalled"));
    EXPECT_TRUE(port->device().controlLog().empty());
}

// The probe answers: the device is configured again.
TEST_F(ControlInterfaceClient, BrokenStreamProbesTheDeviceAndConfiguresItAgain)
{
    KxKernelDevice* kernel = KxKernelDevice::fromDeviceObject(world.pnp().top(port->node()));
    port->device().clearControlLog();
    kernel->dispatchHandleStreamBroken();
    EXPECT_GE(requestsSeen(*port, kGetDescriptor), 1u);
    bool configured = false;
    for (const std::string& line : world.log())
        configured = configured || line.rfind("configureDevice returned ", 0) == 0;
    EXPECT_TRUE(configured);
    EXPECT_FALSE(kernel->device()->hasHardwareFailure());
}

} // namespace

namespace {

// The removal waits for open handles only so long; then the block and the device object go.
// A client's view goes from its own process at that point, and its handles fail and close.
TEST_F(ControlInterfaceClient, HandlesThatOutliveTheRemovalsWaitNeverReachFreedMemory)
{
    HANDLE generic = open("");
    HANDLE asio = open("\\IO_ASIO");
    TgIOCTL* map = inClient(TgIOCTL{sizeof(TgIOCTL), TGIOCTL_MAP_TO_USER,
                                    TGIOCTL_MEMORY_TYPE_SHARED_BLOCK, KX_SHARED_VIEW_BYTES, 0});
    ASSERT_EQ(send(generic, KXIOCTL_GENERIC_REQUEST, map, sizeof(TgIOCTL)), OK);
    ASSERT_TRUE(world.pnp().remove(port->node()));
    EXPECT_TRUE(loggedLine(world, "..need to unmap memory"));
    auto* version = static_cast<ULONG*>(client.allocate(4));
    EXPECT_NE(send(generic, KXIOCTL_GET_INTERFACE_VERSION, version, 4), OK);
    EXPECT_NE(send(asio, KXIOCTL_GET_INTERFACE_VERSION, version, 4), OK);
    EXPECT_EQ(client.close(generic), STATUS_SUCCESS);
    EXPECT_EQ(client.close(asio), STATUS_SUCCESS);
}

} // namespace
