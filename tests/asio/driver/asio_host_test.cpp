// The driver as an ASIO host sees it, with and without a device of the stand-in kernel driver.
#include "asio_host.h"

#include "shared/control_interface.h"

#include <dbt.h>

#include <cstring>
#include <string>

namespace asiotest {
namespace {

TEST_F(AsioHostTest, WithoutADeviceInitSucceedsAndOffersOnlyTheDefaultRate)
{
    world.registry().setDword(kSettingsKey, "LastInputs", 1);
    world.registry().setDword(kSettingsKey, "LastOutputs", 0);
    driver = createDriver();
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    char text[124];
    driver->getErrorMessage(text);
    EXPECT_STREQ(text, "USB hardware not found.");
    EXPECT_EQ(driver->canSampleRate(44100), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(48000), ASE_NoClock);
    EXPECT_EQ(driver->setSampleRate(48000), ASE_NoClock);
    EXPECT_EQ(driver->start(), ASE_NotPresent); // no buffers yet
    int32_t inputs = 0, outputs = 0;
    driver->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 2);  // one input, rounded up to a pair
    EXPECT_EQ(outputs, 2); // no outputs is reported as two
    EXPECT_EQ(world.registry().dword(kSettingsKey, "LastInputs"), 1u);
    EXPECT_TRUE(world.logContains("KxAsioDriver::KxAsioDriver"));
}

TEST_F(AsioHostTest, RememberedCountsOutOfRangeGiveTheDefault)
{
    world.registry().setDword(kSettingsKey, "LastInputs", 4000);
    world.registry().setString(kSettingsKey, "LastOutputs", "8");
    driver = createDriver();
    driver->init(nullptr);
    int32_t inputs = 0, outputs = 0;
    driver->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 2);
}

TEST_F(AsioHostTest, FixedAnswersNameTheDriverAndOneHardwareClock)
{
    driver = createDriver();
    char name[40];
    std::memset(name, 'x', sizeof(name));
    driver->getDriverName(name);
    EXPECT_STREQ(name, "KZX-8 USB ASIO driver");
    EXPECT_EQ(name[31], 0);
    EXPECT_EQ(driver->getDriverVersion(), 0x02093500);
    ASIOClockSource clocks[2] = {};
    int32_t count = 0;
    EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(clocks[0].name, "Hardware");
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    EXPECT_EQ(driver->setClockSource(1), ASE_NotPresent);
}

TEST_F(AsioHostTest, FutureSelectorsAnswerAsPublished)
{
    driver = createDriver();
    driver->init(nullptr);
    struct Case {
        int32_t selector;
        ASIOError answer;
    } cases[] = {
        {kAsioEnableTimeCodeRead, ASE_NotPresent}, {kAsioDisableTimeCodeRead, ASE_SUCCESS},
        {kAsioSetInputMonitor, ASE_NotPresent},    {kAsioCanInputMonitor, ASE_NotPresent},
        {kAsioCanTimeInfo, ASE_SUCCESS},           {kAsioCanTimeCode, ASE_SUCCESS},
        {kFutureSetHostFormat, ASE_SUCCESS},       {77, ASE_NotPresent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driver->future(c.selector, nullptr), c.answer) << c.selector;
}

TEST_F(AsioHostTest, CreateBuffersRefusesBadChannelsAndHandsOutNothingBeyondTheCount)
{
    plugAndInit(standardDevice());
    int32_t size = 0;
    driver->getBufferSize(nullptr, nullptr, &size, nullptr);
    ASIOBufferInfo beyond[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 2, {}}};
    EXPECT_EQ(driver->createBuffers(beyond, 2, size, hostCallbacks()), ASE_OK);
    EXPECT_NE(beyond[0].buffers[0], nullptr);
    EXPECT_EQ(beyond[1].buffers[0], nullptr);
    ASIOChannelInfo info{2, ASIOFalse, 0, 0, 0, {}};
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_InvalidParameter);
    info = ASIOChannelInfo{0, ASIOTrue, 0, 0, 0, {}};
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOTrue);
    EXPECT_STREQ(info.name, "In 1");
    EXPECT_EQ(info.type, ASIOSTInt32LSB);

    ASIOBufferInfo negative[1] = {{ASIOFalse, -1, {}}};
    EXPECT_EQ(driver->createBuffers(negative, 1, size, hostCallbacks()), ASE_InvalidParameter);
    ASIOBufferInfo repeated[3] = {{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}, {ASIOFalse, 0, {}}};
    EXPECT_EQ(driver->createBuffers(repeated, 3, size, hostCallbacks()), ASE_InvalidParameter);
    EXPECT_EQ(driver->createBuffers(nullptr, 1, size, hostCallbacks()), ASE_InvalidParameter);
    EXPECT_EQ(driver->createBuffers(beyond, 2, size, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->createBuffers(beyond, 2, size + 1, hostCallbacks()), ASE_InvalidParameter);
}

// Odd counts are offered as the next even one. The padding input reads channel 0; the padding
// output writes into the spare buffer, never into another channel's.
TEST_F(AsioHostTest, ThePaddingChannelsOfOddCountsShareNoOutput)
{
    DeviceDouble odd = standardDevice();
    odd.settings.format = {44100, 1, 3, 24, 24, 0};
    plugAndInit(odd);
    int32_t inputs = 0, outputs = 0, size = 0;
    driver->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 4);
    driver->getBufferSize(nullptr, nullptr, &size, nullptr);
    ASIOBufferInfo all[6] = {{ASIOTrue, 0, {}},  {ASIOTrue, 1, {}},  {ASIOFalse, 0, {}},
                             {ASIOFalse, 1, {}}, {ASIOFalse, 2, {}}, {ASIOFalse, 3, {}}};
    ASSERT_EQ(driver->createBuffers(all, 6, size, hostCallbacks()), ASE_OK);
    for (int half = 0; half < 2; ++half) {
        EXPECT_EQ(all[1].buffers[half], all[0].buffers[half]);
        ASSERT_NE(all[5].buffers[half], nullptr);
        for (int output = 2; output < 5; ++output)
            EXPECT_NE(all[5].buffers[half], all[output].buffers[half]) << output;
    }
}

TEST_F(AsioHostTest, InitOpensTheDeviceAndTakesItsSettings)
{
    DeviceDouble& device = bus.plug(standardDevice());
    driver = createDriver();
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    ASSERT_NE(manager().current(), nullptr);
    int32_t input = 0, output = 0;
    driver->getLatencies(&input, &output);
    EXPECT_EQ(input, 300);
    EXPECT_EQ(output, 400);
    EXPECT_EQ(device.clientId, kxsim::win32::hostProcess().id());
    EXPECT_EQ(device.notify.mContext, uint64_t(uintptr_t(manager().current())));
    EXPECT_NE(device.notify.mRoutineOrEvent, 0u);
    EXPECT_EQ(world.registry().dword(kSettingsKey, "CURRENT_DEV_VID"), 0x1234u);
    EXPECT_EQ(world.registry().dword(kSettingsKey, "CURRENT_DEV_DEVINST"),
              kxsim::win32::deviceInstanceOf(device.interfaceName));
    EXPECT_EQ(manager().current()->productName().c_str(), std::string("Test Box"));
    EXPECT_EQ(manager().current()->deviceName().c_str(), std::string("Box 1"));
}

// One wake with one buffer of input: one host buffer switch, inputs read, outputs written
// into the own ring at the output lead.
TEST_F(AsioHostTest, AWakeWithABufferOfInputMakesOneBufferSwitch)
{
    DeviceDouble& device = startStream(standardDevice());
    ASSERT_NE(device.attachedBlock, 0u);
    EXPECT_EQ(device.clientBlock()->mAttached, 1u);
    EXPECT_NE(device.bufferSwitch.mContext, 0u); // the APC form
    device.clientBlock()->rtsFramePosIn = 0;     // the kernel's attach
    bus.deliverInput(device, 256, 0x7F00);
    world.runFor(5);
    EXPECT_EQ(hostLog().switches, (std::vector<int32_t>{0}));
    ASSERT_FALSE(hostLog().firstInputSamples.empty());
    EXPECT_EQ(hostLog().firstInputSamples[0], 0x7F00);
    const AudioSM& ring = device.clientBlock()->mRing;
    EXPECT_EQ(ring.loadWritePosition(), 256u);
    EXPECT_EQ(ring.mSamples[600 * 2], 0x123456 >> 8);
    EXPECT_TRUE(world.logContains("Entering Thread..."));

    driver->stop();
    EXPECT_EQ(device.attachedBlock, 0u);
    EXPECT_EQ(device.bufferSwitch.mThreadHandle, 0u); // unregistered
    EXPECT_TRUE(world.logContains("Leaving Thread..."));
}

TEST_F(AsioHostTest, OneWakeMakesAtMostThreeSwitchesPerPassAndLeavesTheRestWaiting)
{
    DeviceDouble& device = startServedStream(standardDevice());
    auto& filter = driverObject().clockFilter();
    bus.deliverInput(device, 4 * 256, 1);
    world.runFor(5);
    EXPECT_EQ(hostLog().switches, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_TRUE(filter.isSynchronised());
    driver->stop();
}

TEST_F(AsioHostTest, UnderEmulationTheKernelWakesThreadsByTheirEvents)
{
    kxsim::win32::setWow64(true);
    DeviceDouble& device = plugAndInit(standardDevice());
    EXPECT_EQ(device.notify.mContext, 0u);
    EXPECT_NE(device.notify.mRoutineOrEvent, 0u);
    ASSERT_EQ(createStereoBuffers(), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(device.bufferSwitch.mContext, 0u);
    device.clientBlock()->rtsFramePosIn = 0;
    bus.deliverInput(device, 256, 3);
    world.runFor(5);
    bus.deliverInput(device, 256, 3);
    world.runFor(5);
    EXPECT_EQ(hostLog().switches, (std::vector<int32_t>{0, 1}));
    driver->stop();
}

TEST_F(AsioHostTest, OutputReadyInsideASwitchMakesTheHostDeclareEveryBuffer)
{
    DeviceDouble& device = plugAndInit(standardDevice());
    ASSERT_EQ(createStereoBuffers(), ASE_OK);
    EXPECT_EQ(driver->outputReady(), ASE_NotPresent); // first call
    ASSERT_EQ(driver->start(), ASE_OK);
    device.clientBlock()->rtsFramePosIn = 0;
    hostLog().callOutputReady = true;
    bus.deliverInput(device, 256, 0);
    world.runFor(5);
    EXPECT_EQ(driver->outputReady(), ASE_OK); // the mode is on
    hostLog().callOutputReady = false;
    uint32_t written = device.clientBlock()->mRing.loadWritePosition();
    bus.deliverInput(device, 256, 0);
    world.runFor(200);
    // Without outputReady in the switch the buffer is not written.
    EXPECT_EQ(device.clientBlock()->mRing.loadWritePosition(), written);
    driver->stop();
}

TEST_F(AsioHostTest, AStreamBreakDetachesAndLeavesTheStreamStopped)
{
    DeviceDouble& device = startStream(standardDevice());
    bus.raiseNotification(device, KXNOTIFY_STREAM_BROKEN | KXNOTIFY_STREAM_STARTED, 48000);
    world.runFor(5);
    EXPECT_EQ(kxsim::win32::dispatchMessages(), 1); // only the reset message
    EXPECT_EQ(device.attachedBlock, 0u);
    EXPECT_FALSE(driverObject().isRunning());
    EXPECT_NE(manager().current(), nullptr);
}

TEST_F(AsioHostTest, ARateChangeOfTheDeviceReachesTheHost)
{
    DeviceDouble& device = startStream(standardDevice());
    bus.raiseNotification(device, KXNOTIFY_STREAM_STARTED, 44100); // the current rate
    world.runFor(5);
    EXPECT_EQ(kxsim::win32::dispatchMessages(), 0);
    bus.raiseNotification(device, KXNOTIFY_STREAM_STARTED, 48000);
    world.runFor(5);
    EXPECT_EQ(kxsim::win32::dispatchMessages(), 1);
    EXPECT_EQ(hostLog().rateChanges, (std::vector<double>{48000}));
    double rate = 0;
    driver->getSampleRate(&rate);
    EXPECT_EQ(rate, 48000);
    driver->stop();
}

TEST_F(AsioHostTest, TheRememberedDeviceIsChosenOnlyWhileItsIdentityMatches)
{
    DeviceDouble& first = bus.plug(standardDevice(0x1234, 0x0001));
    DeviceDouble& second = bus.plug(standardDevice(0x1234, 0x0002));
    uint32_t secondInstance = kxsim::win32::deviceInstanceOf(second.interfaceName);
    struct Case {
        const char* name;
        uint32_t pid;
        bool secondChosen;
    } cases[] = {{"Test Box", 2, true}, {"Other Box", 2, false}, {"Test Box", 1, false}};
    for (const Case& c : cases) {
        world.registry().setDword(kSettingsKey, "CURRENT_DEV_VID", 0x1234);
        world.registry().setDword(kSettingsKey, "CURRENT_DEV_PID", c.pid);
        std::vector<uint8_t> text(c.name, c.name + std::strlen(c.name) + 1);
        world.registry().setValue(kSettingsKey, "CURRENT_DEV_NAME", REG_BINARY, text);
        world.registry().setDword(kSettingsKey, "CURRENT_DEV_DEVINST", secondInstance);
        driver = createDriver();
        driver->init(nullptr);
        ASSERT_NE(manager().current(), nullptr);
        EXPECT_EQ(manager().current()->pid(), c.secondChosen ? 2 : 1) << c.name << c.pid;
        release();
    }
    (void)first;
}

TEST_F(AsioHostTest, BroadcastsRemoveDevicesAndDenyRemovingAnOpenOne)
{
    DeviceDouble& first = bus.plug(standardDevice(0x1234, 0x0001));
    plugAndInit(standardDevice(0x1234, 0x0002));
    ASSERT_EQ(manager().deviceCount(), 2);
    uint32_t firstInstance = kxsim::win32::deviceInstanceOf(first.interfaceName);
    EXPECT_EQ(kxsim::win32::broadcastDeviceChange(DBT_DEVICEQUERYREMOVE, firstInstance),
              (std::vector<intptr_t>{BROADCAST_QUERY_DENY}));
    EXPECT_EQ(kxsim::win32::broadcastDeviceChange(DBT_DEVICEQUERYREMOVE, 0x999),
              (std::vector<intptr_t>{0}));
    bus.unplug(first);
    kxsim::win32::broadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(manager().deviceCount(), 1);
    ASSERT_NE(manager().current(), nullptr);
    EXPECT_EQ(manager().current()->pid(), 2);
}

TEST_F(AsioHostTest, AWrongInterfaceVersionIsShownOnceAndTheDeviceStaysUnusable)
{
    struct Case {
        uint32_t version;
        const char* text;
    } cases[] = {
        {2095299, "Error: There is a old USB driver installed. Please install the corresponding "
                  "new USB driver."},
        {2095301, "Error: There is a newer USB driver installed. Please install the "
                  "corresponding new ASIO driver."},
    };
    for (const Case& c : cases) {
        DeviceDouble answers = standardDevice();
        answers.interfaceVersion = c.version;
        plugAndInit(answers);
        EXPECT_EQ(kxsim::win32::messageBoxes().back(), c.text);
        EXPECT_EQ(manager().deviceCount(), 1);
        EXPECT_EQ(manager().current(), nullptr);
        release();
        bus.unplug(*bus.devices().back());
    }
}

TEST_F(AsioHostTest, AChangeBackToTheFirstRateReachesTheDevice)
{
    DeviceDouble& device = plugAndInit(standardDevice());
    EXPECT_EQ(driver->setSampleRate(48000), ASE_OK);
    EXPECT_EQ(driver->setSampleRate(44100), ASE_OK);
    ASSERT_EQ(device.formatsSet.size(), 2u);
    EXPECT_EQ(device.formatsSet.back().Frequency, 44100u);
    EXPECT_EQ(device.settings.format.Frequency, 44100u);
    EXPECT_EQ(world.registry().dword(std::string(kSettingsKey) + "\\Last_44100", "OUT_CHA"), 2u);
}

TEST_F(AsioHostTest, PrivateRequestsCheckTheirRecord)
{
    plugAndInit(standardDevice());
    struct Request {
        uint32_t tag, subSelector, argument;
        void* callback;
        uint32_t userValue;
        int32_t result;
        KxDeviceDescription description;
        uint8_t status;
    } request{};
    request.tag = 803;
    request.subSelector = 1;
    Request before = request;
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_InvalidParameter);
    EXPECT_EQ(std::memcmp(&before, &request, sizeof(request)), 0);
    request.tag = 804;
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_SUCCESS);
    EXPECT_EQ(request.result, 1);
    request.subSelector = 2;
    request.argument = 5;
    std::memset(&request.description, 0x55, sizeof(request.description));
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_InvalidParameter);
    EXPECT_EQ(request.description.devInst, 0u);
    request.subSelector = 3;
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_SUCCESS);
    EXPECT_STREQ(request.description.productName, "Test Box");
    request.subSelector = 7;
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_OK);
    EXPECT_EQ(request.result, 6);
    request.subSelector = 11;
    request.argument = 700;
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_OK);
    request.subSelector = 10;
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_OK);
    EXPECT_EQ(request.result, 700);
    request.subSelector = 9;
    request.argument = 4; // the mode in force: nothing to do
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_OK);
    EXPECT_FALSE(driverObject().isResetPending());
    request.argument = 7;
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_InvalidParameter);
}

TEST_F(AsioHostTest, SelectingADeviceWhileRunningIsRefused)
{
    DeviceDouble& device = startStream(standardDevice());
    struct {
        uint32_t tag, subSelector, argument;
        void* callback;
        uint32_t userValue;
        int32_t result;
        KxDeviceDescription description;
        uint8_t status;
    } request{804, 4, kxsim::win32::deviceInstanceOf(device.interfaceName), nullptr, 0, 0, {}, 0};
    EXPECT_EQ(driver->future(kFuturePrivateRequest, &request), ASE_InvalidMode);
    EXPECT_EQ(request.result, ASE_InvalidMode);
    driver->stop();
}

} // namespace
} // namespace asiotest
