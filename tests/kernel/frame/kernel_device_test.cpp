// The kernel driver's life with a device: load, plug, start, remove, unload, surprise removal,
// sleep and wake, the firmware updater's start and a start short of memory at every step.
#include "kernel/device/kx_device.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_kernel_device.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/device.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The driver is loaded with this key. The installer and updater flags and the last configuration
// result are values directly in it; settings lie in its Parameters subkey.
constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kStringDescriptorType = 3;

using kxsim::devices::ControlReply;
using kxsim::devices::Handshake;
using kxsim::devices::SetupPacket;

bool isDescriptorRequest(const SetupPacket& setup, uint8_t type, uint8_t index)
{
    // Type 0 is a standard request. For a descriptor request the high byte of the value is the
    // descriptor type and the low byte its index: 0x0302 asks for string 2.
    return setup.type() == 0 && setup.request == kGetDescriptor && setup.value >> 8 == type &&
           (setup.value & 0xff) == index;
}

// The row picks the simulated model and the hardware ID the driver bound to it. They must describe
// the same device, or the plug finds no driver.
struct ModelCase {
    const char* row;
    const char* hardwareId;
};

// Some tests pick an entry by position: 0 is the class-compliant model, 1 the vendor-protocol
// model.
constexpr ModelCase kModels[] = {{"class", "USB\\VID_0A4A&PID_AA03"},
                                 {"vendor", "USB\\VID_0A4A&PID_C0D1"}};

NTSTATUS NTAPI signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Stops the completion here, so the request stays with sendPnp, which still reads its status
    // and frees it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A Plug and Play request straight to the top of a stack, as the manager would send it.
NTSTATUS sendPnp(PDEVICE_OBJECT top, UCHAR minor)
{
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    // Plug and Play requests must start with this status, so that one which no driver handles
    // comes back as not supported instead of as a success.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = minor;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Set for success, error and cancel alike, since the wait below depends on the event. The
    // event lives on this stack, so the function must not return while the request is pending.
    IoSetCompletionRoutine(irp, signalDone, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    // Read from the request and not from IoCallDriver, whose result may be only STATUS_PENDING.
    NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

// One machine with the driver loaded from the test program's own copy (so that a test can
// reach the kernel device behind a device object) and bound to both models.
class KernelDevice : public ::testing::TestWithParam<ModelCase> {
protected:
    explicit KernelDevice(uint64_t seed = 21) : world(seed)
    {
        world.registry().createKey(kServiceKey);
        world.registry().createKey(std::string(kServiceKey) + "\\Parameters\\MME");
        driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
        // Bound before a test plugs anything, because the plug already enumerates the device,
        // looks for its driver and starts it.
        for (const ModelCase& model : kModels)
            world.pnp().bindDriver(model.hardwareId, driver);
    }

    kxsim::usb::Port& plug() { return bus.plug(GetParam().row); }

    // The model with a hook that answers before it, from the first request of its enumeration.
    kxsim::usb::Port& plugWith(decltype(kxsim::devices::Device::controlHook) hook)
    {
        // A copy of the table row is built first, since the hook must be in place before the plug
        // sends its first request. Where the hook returns nothing, the model answers.
        auto model = std::make_shared<kxsim::devices::Device>(
            *kxsim::devices::findDeviceRow(GetParam().row));
        model->controlHook = std::move(hook);
        return bus.plug(model);
    }

    KxKernelDevice* kernelDevice(kxsim::usb::Port& port)
    {
        // Goes from the top device object of the stack to the driver's own object behind it. The
        // pointer is good only while that device object exists.
        return KxKernelDevice::fromDeviceObject(world.pnp().top(port.node()));
    }

    size_t setConfigurations(kxsim::usb::Port& port, bool unconfigured)
    {
        size_t count = 0;
        // Each matching record adds 1. A configuration value of 0 takes the device out of its
        // configuration, so the flag chooses between counting those requests and counting the real
        // configurations.
        for (const auto& record : port.device().controlLog())
            count += record.setup.type() == 0 && record.setup.request == kSetConfiguration &&
                     (record.setup.value == 0) == unconfigured;
        return count;
    }

    // The bus's own device objects go with the bus; the world's end checks then find anything
    // that the driver left.
    void unloadAndCheck() { driver.unload(); }

    // Members are destroyed in reverse order: the bus, then the driver, then the world, whose end
    // checks must run last.
    kxsim::World world;
    kxsim::Driver driver;
    kxsim::usb::Bus bus{world};
};

TEST_P(KernelDevice, LoadPlugStartRemoveAndUnloadLeaveNothingBehind)
{
    kxsim::usb::Port& port = plug();
    ASSERT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    EXPECT_NE(port.device().configuration(), 0);
    EXPECT_EQ(world.deviceInterfaces(GUID_KXDEVICE_INTERFACE).size(), 1u);
    EXPECT_EQ(world.registry().dword(kServiceKey, "LAST_CONFIG_RESULT"), 0u);
    // Tests only that the value exists: an optional that holds 0 is true as well.
    EXPECT_TRUE(world.registry().dword(std::string(kServiceKey) + "\\Parameters", "Check"));

    EXPECT_TRUE(world.pnp().remove(port.node()));
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Removed);
    EXPECT_TRUE(world.deviceInterfaces(GUID_KXDEVICE_INTERFACE).empty());
    EXPECT_TRUE(loggedLine(world, "IRP_MN_REMOVE_DEVICE"));
    unloadAndCheck();
}

TEST_P(KernelDevice, SurpriseRemovalWithAHandleOpenEndsWhenTheHandleCloses)
{
    kxsim::usb::Port& port = plug();
    std::vector<std::string> interfaces = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
    ASSERT_EQ(interfaces.size(), 1u);
    kxsim::Process process = world.createProcess();
    HANDLE handle = process.open(interfaces[0]);
    ASSERT_NE(handle, nullptr);

    // Taken before the unplug, while the node still has its stack. The open handle keeps the
    // object alive for the request below.
    KxKernelDevice* device = kernelDevice(port);
    size_t requestsBefore = port.device().controlLog().size();

    // Announces a surprise removal: the interface goes away at once, so nobody can open the device
    // again, while the open handle holds back the final removal.
    bus.unplug(port);
    EXPECT_TRUE(loggedLine(world, "IRP_MN_SURPRISE_REMOVAL"));
    EXPECT_TRUE(world.deviceInterfaces(GUID_KXDEVICE_INTERFACE).empty());
    UCHAR data[4];
    ULONG length = sizeof(data);
    // The request fails inside the driver: the length is set from 4 to 0 and the device's log does
    // not grow.
    EXPECT_EQ(device->deviceRequest(KX_REQUEST_IN, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE, 0x56, 0,
                                    0, data, length, false, 5, true),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(port.device().controlLog().size(), requestsBefore);
    // The last handle is closed, which lets the held-back removal finish. The short run after it
    // gives that work time.
    EXPECT_EQ(process.close(handle), STATUS_SUCCESS);
    world.runFor(100);
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Removed);
    unloadAndCheck();
}

TEST_P(KernelDevice, SleepUnconfiguresAndWakeCyclesThePort)
{
    kxsim::usb::Port& port = plug();
    // Going to sleep sends exactly one request for configuration 0.
    world.pnp().setSystemPower(PowerSystemSleeping3);
    EXPECT_EQ(port.device().configuration(), 0);
    EXPECT_EQ(setConfigurations(port, true), 1u);

    world.pnp().setSystemPower(PowerSystemWorking);
    // The port cycle goes on after the power call returns. Both conditions are needed, because the
    // second enumeration is counted before the device has started again. The first came from the
    // plug.
    ASSERT_TRUE(world.runUntil(
        [&] {
            return port.enumerations() == 2 &&
                   world.pnp().state(port.node()) == kxsim::DeviceState::Started;
        },
        5000));
    EXPECT_TRUE(loggedLine(world, "before IoCallDriver cycle port"));
    EXPECT_EQ(port.enumerations(), 2u);
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

TEST_P(KernelDevice, QueryStopOfAStartedDeviceIsRefused)
{
    kxsim::usb::Port& port = plug();
    // An orderly stop asks the driver first, and a started device says no, so it keeps running.
    EXPECT_FALSE(world.pnp().stop(port.node()));
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

TEST_P(KernelDevice, StartAfterAStopConfiguresAgainAndRunsTheRealTimeThread)
{
    kxsim::usb::Port& port = plug();
    KxKernelDevice* device = kernelDevice(port);
    PDEVICE_OBJECT top = world.pnp().top(port.node());
    // Sent directly to the stack, because the manager's own stop asks first and would be refused.
    EXPECT_EQ(sendPnp(top, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(port.device().configuration(), 0);
    EXPECT_FALSE(device->isReadyForIo());
    // The stop undoes three things together: the configuration, the readiness for requests and the
    // real-time thread. The start below has to bring back each of them on the same object.
    EXPECT_FALSE(device->device()->threadBank().isRunning());

    EXPECT_EQ(sendPnp(top, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_NE(port.device().configuration(), 0);
    EXPECT_TRUE(device->isReadyForIo());
    EXPECT_TRUE(device->device()->threadBank().isRunning());
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

// The stop ends the real-time thread and the removal's shutdown ends it again.
TEST_P(KernelDevice, RemovalAfterAStopLeavesNothingBehind)
{
    kxsim::usb::Port& port = plug();
    EXPECT_EQ(sendPnp(world.pnp().top(port.node()), IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    // A removal must also work on a device that is already stopped, when there is no running
    // thread left to end.
    EXPECT_TRUE(world.pnp().remove(port.node()));
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Removed);
    unloadAndCheck();
}

TEST_P(KernelDevice, FirmwareUpdateStartLeavesTheDeviceUnconfigured)
{
    // Must be set before the plug, since the start reads it. The start also sets it back to 0, so
    // it holds for one start only.
    world.registry().setDword(kServiceKey, "FWUPDATER", 1);
    kxsim::usb::Port& port = plug();
    ASSERT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    EXPECT_EQ(world.registry().dword(kServiceKey, "FWUPDATER"), 0u);
    EXPECT_EQ(port.device().configuration(), 0);
    EXPECT_TRUE(world.pnp().remove(port.node()));
    // The start never chose a configuration, so the removal has none to take back and both counts
    // stay 0.
    EXPECT_EQ(setConfigurations(port, false), 0u);
    EXPECT_EQ(setConfigurations(port, true), 0u) << "nothing to undo";
    unloadAndCheck();
}

TEST_P(KernelDevice, StringsTakeOnlyTheBytesTheDeviceSentAndIndexZeroIsEmpty)
{
    // Of the six bytes received, two are the header and four make the two characters KZ. Going by
    // the claimed 32 would give 15 characters, 13 of which never arrived.
    kxsim::usb::Port& port = plugWith(
        [](const SetupPacket& setup, std::span<const uint8_t>) -> std::optional<ControlReply> {
            // Claims 32 bytes and sends six; the serial number is string 0.
            if (isDescriptorRequest(setup, kStringDescriptorType, 2))
                return ControlReply{Handshake::Ack, {32, 3, 'K', 0, 'Z', 0}};
            return std::nullopt;
        });
    ASSERT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    KxDevice* device = kernelDevice(port)->device();
    EXPECT_STREQ(device->vendorName(), "Simulated devices");
    EXPECT_STREQ(device->productName(), "KZ");
    // A string index of 0 means that the device has no such string; asking for string 0 would
    // return the language list, not text.
    EXPECT_STREQ(device->thirdName(), "");
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

TEST_P(KernelDevice, StalledDeviceDescriptorFailsTheStart)
{
    kxsim::usb::Port& port = plugWith(
        [](const SetupPacket& setup, std::span<const uint8_t>) -> std::optional<ControlReply> {
            // Only the device descriptor is refused; other requests fall through to the model.
            if (isDescriptorRequest(setup, kDeviceDescriptorType, 0))
                return ControlReply{Handshake::Stall, {}};
            return std::nullopt;
        });
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Failed);
    // C0000001 is STATUS_UNSUCCESSFUL: the stall becomes a general failure that ends the start
    // before a configuration is chosen.
    EXPECT_TRUE(loggedLine(world, "...get device descriptor returned C0000001"));
    EXPECT_EQ(port.device().configuration(), 0);
    // The device never started, so it leaves by an unplug and not by an orderly removal. It must
    // be gone before the driver is unloaded.
    bus.unplug(port);
    unloadAndCheck();
}

TEST_P(KernelDevice, RefusedConfigurationFailsTheStartAndIsRecorded)
{
    kxsim::usb::Port& port = plugWith(
        [](const SetupPacket& setup, std::span<const uint8_t>) -> std::optional<ControlReply> {
            // Value 0 is let through, so only choosing a configuration is refused, not leaving
            // one.
            if (setup.type() == 0 && setup.request == kSetConfiguration && setup.value != 0)
                return ControlReply{Handshake::Stall, {}};
            return std::nullopt;
        });
    EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Failed);
    std::optional<uint32_t> result = world.registry().dword(kServiceKey, "LAST_CONFIG_RESULT");
    // Stops the test here when the value is absent, because the next line reads through the
    // optional.
    ASSERT_TRUE(result);
    EXPECT_NE(*result, 0u);
    EXPECT_NE(world.registry().dword(kServiceKey, "LAST_CONFIG_RESULT_USBD"), 0u);
    EXPECT_TRUE(loggedLine(world, "deviceSettingsSetDefaults"));
    bus.unplug(port);
    unloadAndCheck();
}

TEST_P(KernelDevice, DispatchLockAboveThePassiveLevelTakesNoMutex)
{
    kxsim::usb::Port& port = plug();
    KxKernelDevice* device = kernelDevice(port);
    {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeDispatchLock guard;
        // Waiting for a mutex is not allowed at DISPATCH_LEVEL, so the guard only remembers the
        // device. Callers at that level get no exclusion from it.
        guard.lock(device, "raised");
        EXPECT_FALSE(guard.holdsMutex());
        EXPECT_EQ(guard.device(), device);
        guard.unlock();
        KeLowerIrql(old);
    }
    EXPECT_TRUE(loggedLine(world, "KeDispatchLock::lock - IRQ Level is 2 - no Mutex raised"));
    KeDispatchLock guard;
    guard.lock(device, "first");
    // A second lock on the same guard is logged and changes nothing, so the one unlock below is
    // enough to let the mutex go.
    guard.lock(device, "second");
    EXPECT_TRUE(guard.holdsMutex());
    EXPECT_TRUE(loggedLine(world, "KeDispatchLock::lock - already locked"));
    guard.unlock();
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

TEST_P(KernelDevice, DispatchLockWaitsForAMutexThatAnotherThreadHolds)
{
    kxsim::usb::Port& port = plug();
    KxKernelDevice* device = kernelDevice(port);
    bool holding = false;
    PKTHREAD holder = world.startThread([&] {
        // A kernel mutex belongs to the thread that took it, so this thread must also be the one
        // to release it.
        KeWaitForSingleObject(device->deviceMutex(), Executive, KernelMode, FALSE, nullptr);
        holding = true;
        LARGE_INTEGER wait;
        // A negative time is relative and counts units of 100 ns: 50 times 10000 is 50 ms.
        wait.QuadPart = -50 * 10000;
        KeDelayExecutionThread(KernelMode, FALSE, &wait);
        KeReleaseMutex(device->deviceMutex(), FALSE);
    });
    // Makes sure that the other thread owns the mutex. Otherwise the guard below could take it
    // first and would never have to wait.
    ASSERT_TRUE(world.runUntil([&] { return holding; }, 10));
    {
        // The inner scope ends the guard before the device is removed, so it never outlives the
        // device it points to.
        KeDispatchLock guard;
        guard.lock(device, "waiter");
        EXPECT_TRUE(guard.holdsMutex());
    }
    EXPECT_TRUE(loggedLine(
        world, "KeDispatchLock::lock(waiter) - Mutex appears to be locked i'm waiting..."));
    EXPECT_TRUE(loggedLine(world, "KeDispatchLock::lock(waiter) - done waiting"));
    EXPECT_TRUE(world.finished(holder));
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

TEST_P(KernelDevice, SystemPowerRequestForTheCurrentStateIsPassedDown)
{
    kxsim::usb::Port& port = plug();
    // Drops the messages of the start, so the check below sees only what this power request logs.
    world.clearLog();
    // The system is already in the working state. The request must not take the wake path, which
    // would cycle the port and configure again.
    world.pnp().setSystemPower(PowerSystemWorking);
    EXPECT_FALSE(world.logContains("PoCallDriver(pKDEV->m_pLowerDriver, pIrp) returned"));
    EXPECT_NE(port.device().configuration(), 0);
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

TEST_P(KernelDevice, StandardRequestIsRefusedWithoutReachingTheDevice)
{
    kxsim::usb::Port& port = plug();
    KxKernelDevice* device = kernelDevice(port);
    ASSERT_NE(device, nullptr);
    size_t before = port.device().controlLog().size();
    ULONG length = 0;
    // The second argument, 0, makes this a standard request; 0x0B is SET_INTERFACE. The driver
    // refuses it itself, and the unchanged log shows that nothing was sent.
    EXPECT_EQ(device->deviceRequest(KX_REQUEST_OUT, 0, KX_RECIPIENT_INTERFACE, 0x0B, 1, 1, nullptr,
                                    length, false, 1, false),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(port.device().controlLog().size(), before);
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

TEST_P(KernelDevice, StalledRequestFailsWithNoLengthAndLatchesNothing)
{
    kxsim::usb::Port& port = plug();
    KxKernelDevice* device = kernelDevice(port);
    // Set after the plug, so the start runs undisturbed and only request 0x66 stalls.
    port.device().controlHook =
        [](const kxsim::devices::SetupPacket& setup,
           std::span<const uint8_t>) -> std::optional<kxsim::devices::ControlReply> {
        if (setup.request == 0x66)
            return kxsim::devices::ControlReply{kxsim::devices::Handshake::Stall, {}};
        return std::nullopt;
    };
    UCHAR data[8];
    ULONG length = sizeof(data);
    EXPECT_FALSE(
        NT_SUCCESS(device->deviceRequest(KX_REQUEST_IN, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE,
                                         0x66, 0, 0, data, length, false, 1, false)));
    // The length goes in as the buffer size, 8, and comes back as the bytes received. After a
    // failure it is 0, so no caller uses stale data.
    EXPECT_EQ(length, 0u);
    // A stall is a device's normal way to refuse a request, so it must not mark the hardware as
    // failed.
    EXPECT_FALSE(device->device()->hasHardwareFailure());
    EXPECT_NE(device->getCurrentFrameNumber(), 0xFFFFFFFFu);
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

// A transaction error is the device's own failure: it fails the request and, for the
// vendor-protocol group, latches a hardware failure, after which requests stop.
TEST_P(KernelDevice, TransactionErrorFailsTheRequestAndLatchesOnlyTheVendorProtocol)
{
    kxsim::usb::Port& port = plug();
    KxKernelDevice* device = kernelDevice(port);
    port.device().controlHook = [](const SetupPacket& setup,
                                   std::span<const uint8_t>) -> std::optional<ControlReply> {
        // No handshake at all, unlike a stall, is a transaction error on the bus.
        if (setup.request == 0x67)
            return ControlReply{Handshake::NoResponse, {}};
        return std::nullopt;
    };
    UCHAR data[2];
    ULONG length = sizeof(data);
    // The USB status itself comes back, cast to NTSTATUS, so callers can tell this error from the
    // driver's own failures.
    EXPECT_EQ(device->deviceRequest(KX_REQUEST_IN, KX_REQUEST_VENDOR, KX_RECIPIENT_DEVICE, 0x67, 0,
                                    0, data, length, false, 3, false),
              static_cast<NTSTATUS>(USBD_STATUS_XACT_ERROR));
    EXPECT_EQ(length, 0u);
    bool vendorProtocol = std::string(GetParam().row) == "vendor";
    EXPECT_EQ(device->device()->hasHardwareFailure(), vendorProtocol);
    // 0xFFFFFFFF stands for no frame number. It appears exactly when the failure is latched; the
    // class-compliant model goes on giving real numbers.
    EXPECT_EQ(device->getCurrentFrameNumber() == 0xFFFFFFFFu, vendorProtocol);
    bus.unplug(port);
    unloadAndCheck();
}

TEST_P(KernelDevice, RateAnsweredInUnitsOf256HzReadsAs96000)
{
    kxsim::usb::Port& port = plug();
    KxKernelDevice* device = kernelDevice(port);
    port.device().controlHook =
        [](const kxsim::devices::SetupPacket& setup,
           std::span<const uint8_t>) -> std::optional<kxsim::devices::ControlReply> {
        // 96000 is 0x17700. The reply holds only its two low bytes, 0x00 and 0x77, which alone
        // make 30464, so the expected rate has a top byte that the device did not send.
        if (setup.request == 0x81)
            return kxsim::devices::ControlReply{kxsim::devices::Handshake::Ack, {0x00, 0x77}};
        return std::nullopt;
    };
    USBEndpoint* pipe = device->device()->inPipeIsoc();
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(device->xmosGetFrequency(pipe, nullptr, device->device()->deviceSpecific()), 96000u);
    EXPECT_TRUE(world.pnp().remove(port.node()));
    unloadAndCheck();
}

// The row becomes the suffix of the test name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Models, KernelDevice, ::testing::ValuesIn(kModels),
                         [](const auto& row) { return std::string(row.param.row); });

// An installation under way: the load clears every device's settings, the device object takes
// the flag, and its children stay hidden until the installer asks for a new enumeration.
TEST(DriverSetup, LoadClearsTheSettingsAndTheDeviceTakesTheFlag)
{
    kxsim::World world{41};
    std::string parameters = std::string(kServiceKey) + "\\Parameters";
    // Stands for settings saved earlier. The check after the load looks at the parent key, so the
    // whole branch must be gone, not just its values.
    world.registry().createKey(parameters + "\\_A4A_AA03\\Mixer");
    // Must be set before the load, which is when the settings are cleared.
    world.registry().setDword(kServiceKey, "DRIVERSETUPACTIVE", 1);
    kxsim::Driver driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    EXPECT_FALSE(world.registry().exists(parameters + "\\_A4A_AA03"));
    EXPECT_EQ(world.registry().dword(parameters + "\\MME", "Check"), 0u);
    // The load leaves the flag standing, because the device reads it later. Only the start of the
    // device sets it back to 0.
    EXPECT_EQ(world.registry().dword(kServiceKey, "DRIVERSETUPACTIVE"), 1u);
    world.pnp().bindDriver(kModels[0].hardwareId, driver);
    {
        // The scope destroys the bus and its device objects before the driver is unloaded.
        kxsim::usb::Bus bus{world};
        kxsim::usb::Port& port = bus.plug("class");
        EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
        EXPECT_EQ(world.registry().dword(kServiceKey, "DRIVERSETUPACTIVE"), 0u);
        EXPECT_TRUE(loggedLine(world, "mDriverSetupActive:1"));
        EXPECT_TRUE(loggedLine(world, "IRP_MN_QUERY_DEVICE_RELATIONS Setup:1"));
        EXPECT_TRUE(world.pnp().remove(port.node()));
    }
    driver.unload();
}

// The built module, loaded and unloaded by the simulated loader with globals of its own.
TEST(DriverModule, LoadsDrivesBothModelsAndUnloadsClean)
{
    kxsim::World world{51};
    world.registry().createKey(kServiceKey);
    // The module has its own copy of the driver's globals, so this test looks at it only from
    // outside, through the log, the states and the entry status.
    kxsim::Driver driver = world.loadDriver("mekzx8_usb", kServiceKey);
    ASSERT_TRUE(driver.loaded());
    EXPECT_EQ(driver.entryStatus(), STATUS_SUCCESS);
    // The compared text ends at the word built, so it does not depend on when the module was
    // built.
    EXPECT_TRUE(world.logContains("YV-LOAD KZX-8 USB ASIO driver (USB) v2.9.53.0 built:"));
    for (const ModelCase& model : kModels)
        world.pnp().bindDriver(model.hardwareId, driver);
    {
        kxsim::usb::Bus bus{world};
        // One loaded driver serves both models in turn, so something left over from the first
        // would meet the second.
        for (const ModelCase& model : kModels) {
            kxsim::usb::Port& port = bus.plug(model.row);
            EXPECT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started) << model.row;
            EXPECT_TRUE(world.pnp().remove(port.node()));
        }
    }
    driver.unload();
    EXPECT_TRUE(world.logContains("UNLOAD KZX-8 USB ASIO driver (USB) v2.9.53.0 built:"));
}

// A start asks the class model's mixer for each volume and mute once. A control that stalls is
// asked up to a hundred times, each time with requests allocated afresh.
TEST(KernelDeviceStart, TheClassModelsStartMakesFewAllocations)
{
    kxsim::World world{31};
    world.registry().createKey(kServiceKey);
    kxsim::Driver driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    world.pnp().bindDriver(kModels[0].hardwareId, driver);
    {
        kxsim::usb::Bus bus{world};
        // Read after the load and the bus's creation, so the difference covers only the plug and
        // the start. The comparison also comes before the removal.
        uint64_t before = world.allocationsSoFar();
        kxsim::usb::Port& port = bus.plug(kModels[0].row);
        ASSERT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
        // About 300; every stalled control read would add hundreds.
        EXPECT_LT(world.allocationsSoFar() - before, 500u);
        EXPECT_TRUE(world.pnp().remove(port.node()));
    }
    driver.unload();
}

// An allocation of a plug and start fails: the start either fails cleanly or gives a working
// device, and the removal and unload leave nothing behind. The vendor-protocol model's start
// makes about 250 allocations, the class-compliant model's about 300 (its mixer's requests
// among them); each one fails in turn.
struct ShortCase {
    // Points into the static table, which outlives the test cases.
    const ModelCase* model;
    unsigned allocation;
};

std::vector<ShortCase> shortCases()
{
    std::vector<ShortCase> cases;
    // 270 and 320 lie a little above the number of allocations each start makes, so the last cases
    // run with no failure during the start. If a start comes to need more, raise these limits, or
    // its last allocations go untested.
    for (unsigned n = 1; n <= 270; ++n)
        cases.push_back({&kModels[1], n});
    for (unsigned n = 1; n <= 320; ++n)
        cases.push_back({&kModels[0], n});
    return cases;
}

// Empty on purpose: each case builds its own world in the body, since the failure must be armed
// between the creation of the bus and the plug.
class StartShortOfMemory : public ::testing::TestWithParam<ShortCase> {};

TEST_P(StartShortOfMemory, FailsCleanlyOrWorks)
{
    const ModelCase& model = *GetParam().model;
    kxsim::World world{31};
    world.registry().createKey(kServiceKey);
    kxsim::Driver driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    world.pnp().bindDriver(model.hardwareId, driver);
    {
        kxsim::usb::Bus bus{world};
        // Armed after the load, so the count begins with the plug: case 1 fails the first
        // allocation that the plug makes.
        world.failAllocation(GetParam().allocation);
        kxsim::usb::Port& port = bus.plug(model.row);
        kxsim::DeviceState state = world.pnp().state(port.node());
        // Added: the bus's own enumeration was short of memory and no driver was chosen.
        EXPECT_TRUE(state == kxsim::DeviceState::Started || state == kxsim::DeviceState::Failed ||
                    state == kxsim::DeviceState::Added);
        // Only a started device gets an orderly removal. In the other two states what is left goes
        // with the bus at the end of the scope, before the unload.
        if (state == kxsim::DeviceState::Started) {
            EXPECT_TRUE(world.pnp().remove(port.node()));
        }
    }
    driver.unload();
    // What is still held after the unload is a leak of the failure path. The list is printed, so a
    // failing case names it.
    EXPECT_TRUE(world.outstanding().empty()) << ::testing::PrintToString(world.outstanding());
}

INSTANTIATE_TEST_SUITE_P(Allocations, StartShortOfMemory, ::testing::ValuesIn(shortCases()),
                         [](const auto& row) {
                             // Gives names such as vendor_17. The model has to be part of the
                             // name, because the numbers of both series overlap and test names
                             // must be unique.
                             return std::string(row.param.model->row) + "_" +
                                    std::to_string(row.param.allocation);
                         });

} // namespace
