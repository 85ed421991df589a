// What a host sees when the stream breaks, when a second host streams beside it, and when the
// kernel driver speaks another interface version.
#include "tests/system/host_stack.h"

#include "demo/model_run.h"
#include "demo/played_check.h"
#include "shared/control_interface.h"
#include "shared/version.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace kzx8demo;
using hoststack::HostStack;

size_t linesWith(kxsim::World& world, const std::string& text)
{
    auto log = world.log();
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

struct BreakCase {
    const char* model;
    uint8_t endpoint; // halted until the recovery configures the device again
    const char* source;
};

class HostBrokenStream : public ::testing::TestWithParam<BreakCase> {};

// Both models belong to the vendor-protocol group: after the kernel's recovery the driver
// detaches, waits, selects the device again and starts by itself. The host is asked nothing, and
// its audio comes back bit-exact at a constant alignment.
TEST_P(HostBrokenStream, RecoversWithoutAskingTheHostAndTheAudioComesBack)
{
    const BreakCase& c = GetParam();
    HostStack stack{19, c.model};
    ASSERT_TRUE(stack.ready()) << stack.error();
    AsioHost& host = stack.hostOn(stack.newDriver());
    expectModelInputs(host, *kxsim::devices::findDeviceRow(c.model));
    ASSERT_EQ(host.start(), ASE_OK);
    stack.runPumping(500);
    uint64_t before = host.switches();
    stack.device().haltEndpoint(c.endpoint);
    stack.runPumping(1000);
    EXPECT_EQ(
        linesWith(stack.world(), std::string("KxDevice::irqlOnStreamBroken from ") + c.source), 1u);
    EXPECT_EQ(linesWith(stack.world(), "configureDevice returned 00000000"), 1u);
    EXPECT_GT(host.switches() - before, 100u);
    uint64_t errors = host.inputCheck().errors;
    uint64_t checked = host.inputCheck().framesChecked;
    stack.runPumping(1000);
    EXPECT_EQ(host.inputCheck().errors, errors);
    EXPECT_GT(host.inputCheck().framesChecked - checked, 40000u);
    EXPECT_EQ(std::count(host.messages().begin(), host.messages().end(), kAsioResetRequest), 0);
    EXPECT_TRUE(kxsim::win32::messageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    VendorProtocol, HostBrokenStream,
    ::testing::Values(BreakCase{"vendor", 0x82, "KxDevice::rtsIsocInput"},
                      BreakCase{"mixed", 0x81, "isocReadCompleteFeedback-ISOC_FEEDBACK_MAX_ERR"}));

// Each host has its own stream handle and client file: the second one starts into the running
// stream, gets its own buffer switches and the same input as the first, and the device plays
// the mix of both outputs. The second plays silence, so the device plays the first one's
// signal, unbroken while the second joins and leaves.
TEST(HostTwoHosts, BothStreamAndNeitherBreaksTheOther)
{
    HostStack stack{23};
    ASSERT_TRUE(stack.ready()) << stack.error();
    stack.device().audio()->recordPlayback(true);
    AsioHost& first = stack.hostOn(stack.newDriver());
    first.expectInputs(testSignal, 2, 1 << 17, 0, true);
    ASSERT_EQ(first.start(), ASE_OK);
    stack.runPumping(300);
    AsioHost& second = stack.hostOn(stack.newDriver());
    second.silent = true;
    second.expectInputs(testSignal, 2, 0, 1 << 17, false);
    ASSERT_EQ(second.start(), ASE_OK);
    stack.runPumping(1000);
    EXPECT_EQ(linesWith(stack.world(), "USB: start stream"), 1u);
    EXPECT_GT(second.switches(), 150u);
    EXPECT_GT(second.inputCheck().framesChecked, 40000u);
    EXPECT_EQ(second.inputCheck().errors, 0u);
    second.stop();
    stack.runPumping(500);
    first.stop();
    stack.run(50);
    EXPECT_EQ(first.inputCheck().errors, 0u);
    EXPECT_EQ(first.inputCheck().offsets.size(), 1u);
    EXPECT_GT(first.inputCheck().framesChecked, 70000u);
    const auto& row = *kxsim::devices::findDeviceRow("class");
    PlayedCheck played{stack.device(), row};
    played.take(first.framesPlayed());
    EXPECT_EQ(played.errors(), 0u);
    EXPECT_GT(played.frames(), 70000u);
}

struct VersionCase {
    uint32_t version;
    const char* message;
};

class HostInterfaceVersion : public ::testing::TestWithParam<VersionCase> {};

// The device is listed but never opened for streaming: init still answers ASIOTrue, the message
// comes once for the device object, no buffer switch comes, and a rescan opens nothing.
TEST_P(HostInterfaceVersion, ShowsItsMessageOnceAndTheDeviceIsNeverOpened)
{
    const VersionCase& c = GetParam();
    HostStack stack{29};
    ASSERT_TRUE(stack.ready()) << stack.error();
    kxsim::win32::rewriteAnswers(KXIOCTL_GET_INTERFACE_VERSION,
                                 [&](void* output, uint32_t returned) {
                                     if (returned == sizeof(c.version))
                                         std::memcpy(output, &c.version, sizeof(c.version));
                                 });
    AsioHost& host = stack.hostOn(stack.newDriver());
    const std::string box = std::string("Error: ") + c.message;
    EXPECT_EQ(kxsim::win32::messageBoxes(), std::vector<std::string>{box});
    char text[124] = {};
    host.driver()->getErrorMessage(text);
    EXPECT_STREQ(text, "USB hardware not found.");
    EXPECT_EQ(host.start(), ASE_OK);
    stack.runPumping(500);
    kxsim::win32::broadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
    stack.runPumping(500);
    EXPECT_EQ(host.switches(), 0u);
    EXPECT_EQ(kxsim::win32::messageBoxes().size(), 1u);
    EXPECT_EQ(linesWith(stack.world(), "CreateFile Name: \\IO_ASIO"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    OlderAndNewer, HostInterfaceVersion,
    ::testing::Values(VersionCase{KX_INTERFACE_VERSION - 1,
                                  "There is a old USB driver installed. Please install the "
                                  "corresponding new USB driver."},
                      VersionCase{KX_INTERFACE_VERSION + 1,
                                  "There is a newer USB driver installed. Please install the "
                                  "corresponding new ASIO driver."}));

} // namespace
