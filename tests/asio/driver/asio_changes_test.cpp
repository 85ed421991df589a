// Changes the host lives through: rate changes that need a reset, performance modes, stale
// messages, a restart after a run, and the device requests behind them.
#include "asio_host.h"

#include <dbt.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace asiotest {
namespace {

constexpr char kKernelParameters[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\Parameters";

TEST_F(AsioHostTest, WithoutADeviceThePerformanceModeComesFromTheKernelDriversKey)
{
    driver = createDriver();
    driver->init(nullptr);
    struct Case {
        bool stored;
        uint32_t value;
        uint32_t mode;
    } cases[] = {{false, 0, 4}, {true, 2, 2}, {true, 7, 4}, {true, 0, 4}};
    for (const Case& c : cases) {
        if (c.stored)
            world.registry().setDword(kKernelParameters, "PerformanceMode", c.value);
        EXPECT_EQ(manager().performanceMode(), c.mode) << c.value;
    }
    manager().setPerformanceMode(5);
    EXPECT_EQ(world.registry().dword(kKernelParameters, "PerformanceMode"), 5u);
}

TEST_F(AsioHostTest, InModeOneEveryRateChangeAsksTheHostForAReset)
{
    DeviceDouble answers = standardDevice();
    answers.performanceMode = 1;
    DeviceDouble& device = plugAndInit(answers);
    ASSERT_EQ(createStereoBuffers(), ASE_OK);
    EXPECT_EQ(driver->setSampleRate(44100), ASE_OK); // the current rate: nothing happens
    EXPECT_TRUE(device.formatsSet.empty());
    EXPECT_EQ(driver->setSampleRate(48000), ASE_OK);
    EXPECT_TRUE(driverObject().isResetPending());
    EXPECT_EQ(std::count(hostLog().messages.begin(), hostLog().messages.end(), kAsioResetRequest),
              1);
    EXPECT_EQ(driver->start(), ASE_NotPresent); // until the host sets the driver up again
    EXPECT_TRUE(world.logContains("KxAsioDriver::setSampleRate :48000"));
    EXPECT_TRUE(world.logContains("EXIT KxAsioDriver::setSampleRate"));
}

TEST_F(AsioHostTest, AHostThatDeclinesTheResetIsToldToRestart)
{
    DeviceDouble answers = standardDevice();
    answers.performanceMode = 1;
    plugAndInit(answers);
    ASSERT_EQ(createStereoBuffers(), ASE_OK);
    hostLog().answerReset = 0;
    EXPECT_EQ(driver->setSampleRate(48000), ASE_OK);
    ASSERT_FALSE(kxsim::win32::messageBoxes().empty());
    EXPECT_EQ(kxsim::win32::messageBoxes().back(),
              "ASIO Driver: You must restart the application to activate the changes.");
    EXPECT_EQ(driver->controlPanel(), ASE_NotPresent); // refused while the reset is pending
}

TEST_F(AsioHostTest, ARateWithoutAFormatChangesNothing)
{
    DeviceDouble& device = plugAndInit(standardDevice());
    EXPECT_EQ(driver->canSampleRate(96000), ASE_NoClock);
    EXPECT_EQ(driver->setSampleRate(96000), ASE_NoClock);
    EXPECT_TRUE(device.formatsSet.empty());
    double rate = 0;
    driver->getSampleRate(&rate);
    EXPECT_EQ(rate, 44100);
}

TEST_F(AsioHostTest, OneProductRefusesTheLowRatesItLists)
{
    DeviceDouble answers = standardDevice(0x1654, 0x0104);
    answers.info = describeDevice(0x1654, 0x0104, 2, 2, 24, {32000, 44100, 88200});
    plugAndInit(answers);
    EXPECT_EQ(driver->canSampleRate(44100), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(32000), ASE_NoClock);
    EXPECT_EQ(driver->canSampleRate(88200), ASE_NoClock);
}

TEST_F(AsioHostTest, AHostFormatReachesTheDeviceAndAsksForAReset)
{
    driver = createDriver();
    driver->init(nullptr);
    int32_t format[6] = {48000, 2, 24, 2, 24, 0};
    EXPECT_EQ(driver->future(kFutureSetHostFormat, format), ASE_SUCCESS); // no device: nothing
    EXPECT_FALSE(driverObject().isResetPending());
    release();

    DeviceDouble& device = plugAndInit(standardDevice());
    EXPECT_EQ(driver->future(kFutureSetHostFormat, format), ASE_SUCCESS);
    ASSERT_EQ(device.formatsSet.size(), 1u);
    EXPECT_EQ(device.formatsSet[0].Frequency, 48000u);
    EXPECT_EQ(device.formatsSet[0].OutResolution, 24u);
    EXPECT_TRUE(driverObject().isResetPending());
}

TEST_F(AsioHostTest, MessagesForADeviceThatLeftTheListAreNotActedOn)
{
    plugAndInit(standardDevice());
    int stale = 0;
    PostMessageA(manager().window(), WM_KX_RESET_DEVICE, 0, reinterpret_cast<LPARAM>(&stale));
    PostMessageA(manager().window(), WM_KX_RATE_CHANGED, 48000, reinterpret_cast<LPARAM>(&stale));
    PostMessageA(manager().window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0); // no record
    EXPECT_EQ(kxsim::win32::dispatchMessages(), 3);
    EXPECT_NE(manager().current(), nullptr);
    // An arrival broadcast for an instance without an interface adds nothing.
    EXPECT_EQ(kxsim::win32::broadcastDeviceChange(DBT_DEVICEARRIVAL, 0x77),
              (std::vector<intptr_t>{0}));
    EXPECT_EQ(manager().deviceCount(), 1);
}

TEST_F(AsioHostTest, APerformanceModeChangeDetachesAndResetsTheDevice)
{
    DeviceDouble& device = startStream(standardDevice());
    bus.raiseNotification(device, KXNOTIFY_PERFORMANCE_MODE, 2);
    world.runFor(100);
    EXPECT_EQ(device.attachedBlock, 0u); // detached by the notify thread
    EXPECT_EQ(kxsim::win32::dispatchMessages(), 1);
    EXPECT_FALSE(driverObject().isRunning());
}

TEST_F(AsioHostTest, ARestartPlaysNothingOfTheRunBefore)
{
    DeviceDouble& device = startServedStream(standardDevice());
    bus.deliverInput(device, 256, 9);
    world.runFor(5);
    ASSERT_EQ(hostLog().switches.size(), 1u);
    AudioSMClient* block = device.clientBlock();
    driver->stop();
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_EQ(device.clientBlock(), block);
    bool silent = true;
    for (uint32_t i = 0; i < kAudioSMSamples; ++i)
        silent &= block->mRing.mSamples[i] == 0;
    EXPECT_TRUE(silent);
    EXPECT_EQ(block->rtsFramePosIn, -1);
    driver->stop();
}

TEST_F(AsioHostTest, DeviceRequestsAnswerWhatTheKernelDriverSaid)
{
    DeviceDouble& device = plugAndInit(standardDevice());
    KxWinDevice& current = *manager().current();
    size_t clientIds = device.count(KXIOCTL_SET_CLIENT_ID);
    EXPECT_TRUE(current.open(true)); // again: the process id is sent again
    EXPECT_EQ(device.count(KXIOCTL_SET_CLIENT_ID), clientIds + 1);
    size_t attaches = device.count(KXIOCTL_ATTACH_STREAM);
    EXPECT_TRUE(current.setStreaming(nullptr, nullptr)); // already detached
    EXPECT_EQ(device.count(KXIOCTL_ATTACH_STREAM), attaches);
    uint8_t status = 0;
    EXPECT_EQ(current.readStatusByte(&status), ASE_OK);
    EXPECT_EQ(status, 0x5A);
    EXPECT_EQ(current.readStatusByte(nullptr), ASE_InvalidParameter);
    DeviceSettings settings{};
    size_t formats = device.formatsSet.size();
    EXPECT_TRUE(current.setStreamFormat(current.currentFormat(), driverObject().settingsKey(),
                                        settings)); // the cached format: no request
    EXPECT_EQ(device.formatsSet.size(), formats);
    EXPECT_EQ(current.getPerformanceMode(), 4u);
    EXPECT_EQ(current.setPerformanceMode(3), 3u);
    EXPECT_EQ(device.performanceMode, 3u);
    EXPECT_EQ(current.hubLevels(), 0);
}

TEST_F(AsioHostTest, AFailedAttachStartsNoBufferSwitchThread)
{
    DeviceDouble answers = standardDevice();
    answers.failAttach = true;
    DeviceDouble& device = plugAndInit(answers);
    ASSERT_EQ(createStereoBuffers(), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_OK);
    EXPECT_FALSE(manager().current()->isAttached());
    EXPECT_EQ(device.bufferSwitch.mThreadHandle, 0u); // nothing registered
    EXPECT_FALSE(world.logContains("Entering Thread..."));
}

} // namespace
} // namespace asiotest

namespace asiotest {
namespace {

// The device behind hub A, which is behind hub B, which sits on a root hub.
struct HubCase {
    uint16_t bcdOfA;
    uint16_t bcdOfB;
    int32_t levels;
    bool hubMode;
};

TEST_F(AsioHostTest, TheHubWalkFindsAUsb2HubAboveTheDeviceAndTellsTheKernel)
{
    const HubCase cases[] = {
        {0x110, 0x200, 2, true}, {0x200, 0x200, 1, true}, {0x110, 0x110, 2, false}};
    int round = 0;
    for (const HubCase& c : cases) {
        // Each round has a tree of its own.
        std::string tag = std::to_string(++round);
        DeviceDouble& device = bus.plug(standardDevice());
        uint32_t instance = kxsim::win32::deviceInstanceOf(device.interfaceName);
        uint32_t hubA = kxsim::win32::addHub("\\\\?\\usb#vid_aaaa&pid_0001#a" + tag,
                                             {{0x1234, 0x0001, 0, 0x200}});
        uint32_t hubB =
            kxsim::win32::addHub("\\\\?\\usb#vid_bbbb&pid_0002#b" + tag,
                                 {{0x0000, 0x0000, 0, 0}, {0xAAAA, 0x0001, 9, c.bcdOfA}});
        uint32_t root =
            kxsim::win32::addHub("\\\\?\\usb#root_hub#c" + tag, {{0xBBBB, 0x0002, 9, c.bcdOfB}});
        kxsim::win32::setParent(instance, hubA);
        kxsim::win32::setParent(hubA, hubB);
        kxsim::win32::setParent(hubB, root);
        driver = createDriver();
        driver->init(nullptr);
        KxWinDevice* current = manager().findByDevInst(instance);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->hubLevels(), c.levels) << c.bcdOfA << " " << c.bcdOfB;
        EXPECT_EQ(device.count(KXIOCTL_SET_HUB_MODE), c.hubMode ? 1u : 0u);
        EXPECT_EQ(current->extraLatency(48000, 1), c.hubMode ? 96u : 0u);
        EXPECT_EQ(current->extraLatency(48000, 0), 0u);
        release();
        bus.unplug(device);
    }
}

} // namespace
} // namespace asiotest

namespace asiotest {
namespace {

TEST_F(AsioHostTest, AReplugBringsTheDeviceBackAsCurrent)
{
    DeviceDouble& first = plugAndInit(standardDevice());
    ASSERT_NE(manager().current(), nullptr);
    bus.unplug(first);
    kxsim::win32::broadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE,
                                        kxsim::win32::deviceInstanceOf(first.interfaceName));
    EXPECT_EQ(manager().deviceCount(), 0);
    EXPECT_EQ(manager().current(), nullptr);
    DeviceDouble& again = bus.plug(standardDevice());
    kxsim::win32::broadcastDeviceChange(DBT_DEVICEARRIVAL,
                                        kxsim::win32::deviceInstanceOf(again.interfaceName));
    EXPECT_EQ(manager().deviceCount(), 1);
    ASSERT_NE(manager().current(), nullptr);
    EXPECT_EQ(again.clientId, kxsim::win32::hostProcess().id());
}

} // namespace
} // namespace asiotest
