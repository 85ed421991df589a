// The whole stack as an ASIO host sees it: the kernel driver loaded from its module, a model on
// the simulated bus, the ASIO driver made through its class factory, and the demo's host
// playing and checking a signal.
#include "tests/system/host_stack.h"

#include "demo/model_run.h"

#include "sim/devices/device_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace kzx8demo;
using hoststack::HostStack;

Options optionsFor(const char* model, uint32_t seconds = 2)
{
    Options options;
    options.devices = {model};
    options.seconds = seconds;
    return options;
}

class RoundTrip : public ::testing::TestWithParam<const char*> {};

// Isochronous IN and OUT (plain and callback-based) and the bulk wire: once the signal is back,
// every frame is the one played a fixed number of frames before, and the device played it all.
TEST_P(RoundTrip, IsConstantAndEveryFrameComesBack)
{
    ModelResult result = runModel(optionsFor(GetParam()), GetParam());
    ASSERT_TRUE(result.problem.empty()) << result.problem;
    EXPECT_EQ(result.errors, 0u) << describe(result);
    ASSERT_EQ(result.roundTrips.size(), 1u) << describe(result);
    EXPECT_GT(*result.roundTrips.begin(), result.bufferSize);
    EXPECT_GT(result.framesBack, 80000u);
    EXPECT_GT(result.framesHeard, 80000u);
}

INSTANTIATE_TEST_SUITE_P(Models, RoundTrip, ::testing::Values("class", "callback", "bulk"));

// The demo's MIDI: every message it sent round the model's loopback while the audio played came
// back whole and in order, and its line says so.
TEST(HostMidi, GoesRoundTheClassModelsLoopbackWhileAudioPlays)
{
    ModelResult result = runModel(optionsFor("class"), "class");
    ASSERT_TRUE(result.problem.empty()) << result.problem;
    ASSERT_TRUE(result.midi.has_value());
    EXPECT_TRUE(result.passed()) << describe(result);
    EXPECT_EQ(result.midi->sent, 400u);
    EXPECT_EQ(result.midi->received, result.midi->sent);
    EXPECT_NE(describe(result).find("sent 400 back 400 messages | 0 errors"), std::string::npos);
    EXPECT_FALSE(runModel(optionsFor("callback"), "callback").midi.has_value());
}

// A performance mode set through the driver's private request before any buffers exist: the
// buffer size, the latencies and the output lead all come from the new mode, and the round trip
// is the output lead plus the model's own delay, the same in every mode and within its FIFOs.
// The small buffers of modes 1 and 2 need the stream paced for them from its first request: a
// pace that changed once the host was served broke the output early in the run.
TEST(HostPerformanceMode, SetsTheStreamAndTheRoundTripIsTheLeadPlusTheModelsDelay)
{
    struct Case {
        uint32_t mode;
        int32_t buffer, input, output, lead;
    };
    const Case cases[] = {{1, 49, 185, 256, 305},
                          {2, 128, 264, 441, 569},
                          {3, 192, 328, 774, 966},
                          {4, 256, 392, 1151, 1407},
                          {6, 1024, 1160, 2048, 3072}};
    const auto& side = kxsim::devices::findDeviceRow("class")->audio;
    std::set<int64_t> delays;
    for (const Case& c : cases) {
        Options options = optionsFor("class");
        options.mode = c.mode;
        ModelResult result = runModel(options, "class");
        ASSERT_TRUE(result.problem.empty()) << result.problem;
        EXPECT_EQ(result.errors, 0u) << describe(result);
        EXPECT_EQ(result.mode, c.mode);
        EXPECT_EQ(result.bufferSize, c.buffer) << c.mode;
        EXPECT_EQ(result.inputLatency, c.input) << c.mode;
        EXPECT_EQ(result.outputLatency, c.output) << c.mode;
        EXPECT_EQ(result.totalLatency, c.lead) << c.mode;
        ASSERT_EQ(result.roundTrips.size(), 1u) << describe(result);
        delays.insert(*result.roundTrips.begin() - result.totalLatency);
    }
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_GE(*delays.begin(), int64_t{side.rate} * side.startMs / 1000);
    EXPECT_LE(*delays.begin(), int64_t{side.rate} * side.fifoMs / 1000);
}

TEST(HostStall, ShowsAsErrorsAndFailsTheRun)
{
    Options options = optionsFor("class");
    options.stallMs = 200;
    ModelResult result = runModel(options, "class");
    EXPECT_GT(result.errors, 0u);
    EXPECT_FALSE(result.passed());
}

TEST(HostRate, ARateTheDeviceLacksIsRefusedAndChangesNothing)
{
    Options options = optionsFor("class");
    options.rate = 96000;
    ModelResult result = runModel(options, "class");
    EXPECT_TRUE(result.rateLacking);
    EXPECT_EQ(result.framesBack, 0u);
}

TEST(HostWithoutDevice, InitSucceedsAndSaysNoHardwareIsThere)
{
    HostStack stack{3, nullptr};
    ASSERT_TRUE(stack.ready()) << stack.error();
    IASIO& driver = stack.newDriver();
    char text[124] = {};
    driver.getErrorMessage(text);
    EXPECT_STREQ(text, "USB hardware not found.");
    EXPECT_EQ(driver.start(), ASE_NotPresent);
}

// A device clock 200 ppm off: the sample position advances by one buffer at every switch and
// the time stamps, taken on the host's clock, show the device's rate.
class DeviceClock : public ::testing::TestWithParam<double> {};

TEST_P(DeviceClock, PositionAndTimeStampsFollowIt)
{
    const double ppm = GetParam();
    HostStack stack{11, "class", ppm};
    ASSERT_TRUE(stack.ready()) << stack.error();
    AsioHost& host = stack.startHost();
    stack.run(6000);
    host.stop();
    ASSERT_GT(host.times().size(), 100u);
    EXPECT_EQ(host.positionJumps(), 0u);
    // Past the filter's settling, the host-clock rate of the positions.
    const SwitchTime& first = host.times()[host.times().size() / 3];
    const SwitchTime& last = host.times().back();
    for (size_t i = 1; i < host.times().size(); ++i)
        ASSERT_GT(host.times()[i].systemTimeNs, host.times()[i - 1].systemTimeNs) << i;
    double rate = double(last.samplePosition - first.samplePosition) * 1e9 /
                  double(last.systemTimeNs - first.systemTimeNs);
    EXPECT_NEAR(rate / 44100.0 - 1.0, ppm * 1e-6, 30e-6);
}

INSTANTIATE_TEST_SUITE_P(OffBy200Ppm, DeviceClock, ::testing::Values(200.0, -200.0));

// The device leaves while the host streams: the switches stop; once it is back, a new driver
// object finds it and streams again.
TEST(HostUnplug, StopsTheSwitchesAndTheReturnedDeviceStreamsAgain)
{
    HostStack stack{13};
    ASSERT_TRUE(stack.ready()) << stack.error();
    AsioHost& gone = stack.startHost();
    stack.run(500);
    uint64_t before = gone.switches();
    EXPECT_GT(before, 50u);
    stack.unplug();
    stack.run(500);
    EXPECT_LT(gone.switches() - before, 10u);
    stack.endHosts();
    stack.plugAgain();
    AsioHost& host = stack.hostOn(stack.newDriver());
    host.expectInputs(testSignal, 2, 1 << 17, 0, true);
    ASSERT_EQ(host.start(), ASE_OK);
    stack.run(1000);
    host.stop();
    EXPECT_GT(host.inputCheck().framesChecked, 30000u);
    EXPECT_EQ(host.inputCheck().errors, 0u);
}

// The private request record as a host lays it out in its own process.
struct HostPrivateRequest {
    int32_t tag = 804;
    int32_t selector = 0;
    int32_t argument = 0;
    void* callback = nullptr;
    uint32_t userValue = 0;
    int32_t result = 0;
    uint8_t description[776] = {};
    uint8_t statusByte = 0;
};

// A second host changes the performance mode while the first streams: the first one's stream
// ends, it is asked to reset, and a new driver object of its own streams in the new mode.
TEST(HostSecondHost, ModeChangeStopsTheFirstHostAndAsksItToReset)
{
    HostStack stack{17};
    ASSERT_TRUE(stack.ready()) << stack.error();
    AsioHost& first = stack.startHost();
    stack.run(300);
    HostPrivateRequest request;
    request.selector = 9;
    request.argument = 6;
    EXPECT_EQ(stack.newDriver().future(0x1001, &request), ASE_OK);
    stack.run(500);
    stack.dispatch(); // the first host's window thread
    stack.run(300);
    uint64_t before = first.switches();
    stack.run(500);
    EXPECT_EQ(first.switches(), before);
    EXPECT_NE(std::count(first.messages().begin(), first.messages().end(), kAsioResetRequest), 0);
    stack.endHosts();
    AsioHost& host = stack.startHost();
    EXPECT_EQ(host.bufferSize(), 1024);
    stack.run(500);
    EXPECT_GT(host.switches(), 10u);
}

} // namespace
