// The isochronous modes end to end: the driver on the simulated bus, one client attached through
// the control interface, and a device model with its own clock (IN + OUT, callback-based, IN only,
// pure OUT, and OUT with explicit feedback beside bulk IN). What the client writes arrives at
// the device, and what the device captures arrives in the kernel's input ring, bit for bit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/device/kx_device.h"
#include "kernel/frame/dispatch_guards.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kxsim/world.h"
#include "shared/control_interface.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/client_block.h"

namespace {

using kxsim::devices::generatedSample;

constexpr uint32_t kOutputLead = 2000; // frames the client writes ahead of the input position
constexpr uint32_t kComparedFrames = 20000;

// The client's signal: a pseudo-random 24-bit sample for each frame and channel.
int32_t clientSample(uint64_t frame, uint32_t channel)
{
    return generatedSample(frame + 7777, channel) >> 8;
}

class StreamingRig {
public:
    StreamingRig(const char* row, const char* hardwareId, double ppm,
                 const StreamFormat* format = nullptr, int32_t triggerFrames = 256)

        : driver(world.startDriver("mekzx8_usb", DriverEntry)),
          bus((world.pnp().bindDriver(hardwareId, driver), world)), port(bus.plug(row))
    {
        port.device().clock().setPpm(ppm);
        port.device().audio()->recordPlayback(true);
        world.runFor(50);
        attach(format, triggerFrames);
    }

    ~StreamingRig()
    {
        if (file)
            process.close(file);
        world.runFor(20);
        if (port.connected())
            bus.unplug(port);
        world.runFor(100);
    }

    // Lets time pass while the client keeps its output ring filled, as far as the input went.
    void run(int milliseconds, const std::function<void(int)>& atEachMs = {})
    {
        AudioRingGeometry shape = block->mRing.statedGeometry();
        std::vector<int32_t> samples;
        for (int t = 0; t < milliseconds; ++t) {
            uint32_t target = input().loadWritePosition();
            uint32_t have = block->mRing.loadWritePosition();
            if (static_cast<int32_t>(target - have) > 0) {
                uint32_t frames = target - have;
                samples.resize(size_t{frames} * shape.channels);
                for (uint32_t f = 0; f < frames; ++f)
                    for (uint32_t c = 0; c < shape.channels; ++c)
                        samples[f * shape.channels + c] = clientSample(written + f, c);
                block->mRing.write(shape, samples.data(), frames, kOutputLead);
                written += frames;
            }
            if (atEachMs)
                atEachMs(t);
            world.runFor(1);
        }
    }

    KxKernelDevice* kernelDevice()
    {
        return KxKernelDevice::fromDeviceObject(world.pnp().top(port.node()));
    }

    AudioSM& input()
    {
        return KxKernelDevice::fromDeviceObject(world.pnp().top(port.node()))
            ->driverSM()
            ->inputRing();
    }

    // The last frames of the input ring, as one expected sequence shifted by some latency;
    // answers the frames that differ, or -1 when no alignment was found.
    long inputMismatches(const std::function<int32_t(uint64_t, uint32_t)>& expected)
    {
        AudioSM& ring = input();
        uint32_t end = ring.loadWritePosition();
        uint32_t begin = end - kComparedFrames;
        auto at = [&](uint32_t p, uint32_t c) {
            return ring.mSamples[(p % ring.mMaxFrames) * ring.mChannelsPerFrame + c];
        };
        long shift = -1;
        for (uint64_t k = 0; k < 200000 && shift < 0; ++k) {
            if (at(begin, 0) == expected(k, 0) && at(begin, 1) == expected(k, 1) &&
                at(begin + 1, 0) == expected(k + 1, 0))
                shift = static_cast<long>(k);
        }
        if (shift < 0)
            return -1;
        long bad = 0;
        for (uint32_t p = 0; p < kComparedFrames; ++p)
            bad += at(begin + p, 0) != expected(shift + p, 0) ||
                   at(begin + p, 1) != expected(shift + p, 1);
        return bad;
    }

    // The frames the device played after the first sample of the client, compared with it.
    long playedMismatches(uint32_t bytesPerSample, size_t* compared, uint32_t channels = 2)
    {
        const std::vector<uint8_t>& played = port.device().audio()->played();
        size_t frameBytes = channels * bytesPerSample;
        auto sample = [&](size_t f, uint32_t c) {
            const uint8_t* b = &played[f * frameBytes + c * bytesPerSample];
            int32_t v = 0;
            for (uint32_t i = 0; i < bytesPerSample; ++i)
                v |= b[i] << (8 * (i + 4 - bytesPerSample));
            return v >> 8;
        };
        // A 16-bit wire keeps the upper 16 of the 24 bits.
        int32_t mask = bytesPerSample == 2 ? ~0xFF : ~0;
        auto sent = [&](size_t f, uint32_t c) { return clientSample(f, c) & mask; };
        size_t frames = played.size() / frameBytes;
        // The first played frame of the client's signal, wherever in the signal it is.
        std::unordered_map<int32_t, uint64_t> frameOf;
        for (uint64_t k = 0; k < written; ++k)
            frameOf.emplace(sent(k, 0), k);
        size_t first = 0;
        uint64_t shift = 0;
        for (; first < frames; ++first) {
            auto found = frameOf.find(sample(first, 0));
            if (found != frameOf.end() && sample(first, 1) == sent(found->second, 1)) {
                shift = found->second;
                break;
            }
        }
        long bad = 0;
        *compared = 0;
        for (size_t f = first; f < frames && shift + f - first < written; ++f, ++*compared)
            for (uint32_t c = 0; c < channels; ++c)
                bad += sample(f, c) != sent(shift + f - first, c);
        return bad;
    }

    kxsim::World world{5};
    kxsim::Driver driver;
    kxsim::usb::Bus bus;
    kxsim::usb::Port& port;
    kxsim::Process process = world.createProcess();
    HANDLE file = nullptr;
    KIRQL oldIrql = PASSIVE_LEVEL;
    AudioSMClient* block = nullptr;
    uint64_t written = 0;

private:
    void attach(const StreamFormat* format, int32_t triggerFrames)
    {
        std::vector<std::string> names = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
        ASSERT_EQ(names.size(), 1u);
        file = process.open(names[0] + "\\IO_ASIO");
        ASSERT_NE(file, nullptr);
        if (format) {
            auto* wanted = static_cast<StreamFormat*>(process.allocate(sizeof(StreamFormat)));
            *wanted = *format;
            ASSERT_EQ(process.deviceIoControl(file, KXIOCTL_SET_STREAM_FORMAT, nullptr, 0, wanted,
                                              sizeof(*wanted)),
                      STATUS_SUCCESS);
        }
        block = testsupport::attachOutputBlock(process, file, triggerFrames);
        ASSERT_NE(block, nullptr);
    }
};

// The FIFO counts of the model after the start, and their change since.
struct FifoCounts {
    uint64_t playbackOver, playbackUnder, captureOver;

    static FifoCounts of(kxsim::usb::Port& port)
    {
        auto* audio = port.device().audio();
        return {audio->playback().overruns(), audio->playback().underruns(),
                audio->capture().overruns()};
    }
    bool operator==(const FifoCounts&) const = default;
};

int32_t loopedBack16(uint64_t frame, uint32_t channel)
{
    return static_cast<int32_t>(static_cast<uint32_t>(clientSample(frame, channel)) << 8 &
                                0xFFFF0000u);
}

int32_t loopedBack24(uint64_t frame, uint32_t channel)
{
    return static_cast<int32_t>(static_cast<uint32_t>(clientSample(frame, channel)) << 8);
}

int32_t generated24(uint64_t frame, uint32_t channel)
{
    return static_cast<int32_t>(static_cast<uint32_t>(generatedSample(frame, channel)) &
                                0xFFFFFF00u);
}

// The pool blocks that are allocated now, one line each.
std::vector<std::string> poolBlocks(const kxsim::World& world)
{
    std::vector<std::string> blocks;
    for (const std::string& line : world.outstanding()) {
        if (line.starts_with("pool block"))
            blocks.push_back(line);
    }
    return blocks;
}

struct ModeCase {
    const char* row;
    const char* hardwareId;
    double ppm;
    const char* modeLine;
    int32_t (*input)(uint64_t, uint32_t); // null without inputs
    uint32_t outBytesPerSample;           // 0 without outputs
    uint32_t outChannels = 2;
    uint32_t rate = 44100;
    uint32_t bits = 24;
    int32_t triggerFrames = 256; // the client's buffer: 5 ms or more, 5 frames per request
};

class IsochronousMode : public testing::TestWithParam<ModeCase> {};

TEST_P(IsochronousMode, CarriesAudioBitExactAndKeepsTheFifosInStep)
{
    const ModeCase& c = GetParam();
    StreamFormat format{c.rate, 2, c.outChannels, c.bits, c.bits, 0};
    StreamingRig rig(c.row, c.hardwareId, c.ppm, c.rate == 44100 ? nullptr : &format,
                     c.triggerFrames);
    rig.run(100);
    EXPECT_EQ(rig.port.device().clock().rate(), c.rate);
    FifoCounts settled = FifoCounts::of(rig.port);
    std::vector<std::string> held = poolBlocks(rig.world);
    rig.run(900);
    EXPECT_EQ(FifoCounts::of(rig.port), settled);
    EXPECT_EQ(poolBlocks(rig.world), held); // nothing allocated or freed while streaming
    EXPECT_TRUE(rig.world.logContains(c.modeLine));
    if (c.input) {
        EXPECT_EQ(rig.inputMismatches(c.input), 0);
    }
    if (c.outBytesPerSample) {
        size_t compared = 0;
        EXPECT_EQ(rig.playedMismatches(c.outBytesPerSample, &compared, c.outChannels), 0);
        EXPECT_GT(compared, 40000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, IsochronousMode,
    testing::Values(
        ModeCase{"class", "USB\\VID_0A4A&PID_AA03", 0, "PROCESSING ISOC IN + ISOC OUT",
                 loopedBack16, 2},
        ModeCase{"class", "USB\\VID_0A4A&PID_AA03", 200, "PROCESSING ISOC IN + ISOC OUT",
                 loopedBack16, 2},
        ModeCase{"class", "USB\\VID_0A4A&PID_AA03", -200, "PROCESSING ISOC IN + ISOC OUT",
                 loopedBack16, 2},
        ModeCase{"callback", "USB\\VID_133E&PID_0815", 200, "switch to callback based processing",
                 loopedBack24, 3},
        ModeCase{"callback", "USB\\VID_133E&PID_0815", -200, "switch to callback based processing",
                 loopedBack24, 3},
        ModeCase{"in-only", "USB\\VID_0A4A&PID_5A02", 200, "PROCESSING ISOC IN", generated24, 0},
        ModeCase{"in-only", "USB\\VID_0A4A&PID_5A02", -200, "PROCESSING ISOC IN", generated24, 0},
        ModeCase{"out-only", "USB\\VID_0A4A&PID_5A01", 0, "PROCESSING ISOC OUT", nullptr, 3},
        ModeCase{"mixed", "USB\\VID_0644&PID_800F", 200, "FEEDBACK FramePattern Locked",
                 generated24, 3, 4},
        ModeCase{"mixed", "USB\\VID_0644&PID_800F", -200, "FEEDBACK FramePattern Locked",
                 generated24, 3, 4},
        ModeCase{"class", "USB\\VID_0A4A&PID_AA03", 200, "PROCESSING ISOC IN + ISOC OUT",
                 loopedBack16, 2, 2, 48000, 16},
        ModeCase{"callback", "USB\\VID_133E&PID_0815", -200, "switch to callback based processing",
                 loopedBack24, 3, 2, 48000},
        ModeCase{"in-only", "USB\\VID_0A4A&PID_5A02", 200, "PROCESSING ISOC IN", generated24, 0, 2,
                 48000},
        ModeCase{"out-only", "USB\\VID_0A4A&PID_5A01", 0, "PROCESSING ISOC OUT", nullptr, 3, 2,
                 48000},
        ModeCase{"mixed", "USB\\VID_0644&PID_800F", 200, "FEEDBACK FramePattern Locked",
                 generated24, 3, 4, 96000},
        // Smaller client buffers: 1 and 2 ms give 1 and 2 frames per request.
        ModeCase{"class", "USB\\VID_0A4A&PID_AA03", -200, "MS:1", loopedBack16, 2, 2, 48000, 16,
                 48},
        ModeCase{"callback", "USB\\VID_133E&PID_0815", 200, "MS:2", loopedBack24, 3, 2, 44100, 24,
                 96},
        ModeCase{"in-only", "USB\\VID_0A4A&PID_5A02", -200, "MS:1", generated24, 0, 2, 44100, 24,
                 64},
        ModeCase{"out-only", "USB\\VID_0A4A&PID_5A01", 0, "MS:2", nullptr, 3, 2, 48000, 24, 96},
        ModeCase{"mixed", "USB\\VID_0644&PID_800F", -200, "MS:2", generated24, 3, 4, 44100, 24,
                 96}));

// A stalled IN endpoint of a vendor-protocol device: the repairs count up, the stream breaks and
// the real-time thread hands it to the recovery, which stops the stream and tells the clients.
TEST(IsochronousFailure, StalledInputOfAVendorDeviceBreaksTheStreamAndRecovers)
{
    StreamingRig rig("vendor", "USB\\VID_0A4A&PID_C0D1", 0);
    rig.run(300, [&](int t) {
        if (t == 100)
            rig.port.device().haltEndpoint(0x82);
    });
    EXPECT_TRUE(rig.world.logContains("KxDevice::irqlOnStreamBroken from KxDevice::rtsIsocInput"));
    EXPECT_TRUE(rig.world.logContains("KernelThreadBank::queueHandleStreamBroken - queued"));
    EXPECT_TRUE(rig.world.logContains("EXIT m_cKernelDevice.dispatchHandleStreamBroken()"));
    EXPECT_TRUE(rig.world.logContains("KxDevice::stopAudioRequests countUsed:0"));
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
    uint32_t stopped = rig.input().loadWritePosition();
    rig.run(50);
    EXPECT_EQ(rig.input().loadWritePosition(), stopped);
}

// Lost feedback: a halted feedback endpoint answers no 3-byte values; past 40 of them the stream
// breaks and the recovery stops it.
TEST(IsochronousFailure, LostFeedbackBreaksTheStream)
{
    StreamingRig rig("mixed", "USB\\VID_0644&PID_800F", 0);
    rig.run(300, [&](int t) {
        if (t == 100)
            rig.port.device().haltEndpoint(0x81);
    });
    EXPECT_TRUE(rig.world.logContains(
        "KxDevice::irqlOnStreamBroken from isocReadCompleteFeedback-ISOC_FEEDBACK_MAX_ERR"));
    EXPECT_TRUE(rig.world.logContains("FEEDBACK FramePattern Lost Sync"));
    EXPECT_TRUE(rig.world.logContains("EXIT m_cKernelDevice.dispatchHandleStreamBroken()"));
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
}

// A device whose IN endpoint stops answering: every packet of the transfer fails as "not
// responding", the failure is latched with that status, and both chains end.
TEST(IsochronousFailure, AnInputThatStopsRespondingLatchesTheFailureAndEndsTheChains)
{
    StreamingRig rig("class", "USB\\VID_0A4A&PID_AA03", 0);
    rig.run(200, [&](int t) {
        if (t == 100)
            rig.port.device().stopResponding(0x82);
    });
    KxDevice& device = *rig.kernelDevice()->device();
    EXPECT_TRUE(device.hasHardwareFailure());
    EXPECT_EQ(device.hardwareFailureStatus(),
              static_cast<NTSTATUS>(USBD_STATUS_DEV_NOT_RESPONDING));
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
    uint32_t dead = rig.input().loadWritePosition();
    rig.run(20);
    EXPECT_EQ(rig.input().loadWritePosition(), dead);
}

// Requests that the stack refuses as invalid, as it refuses those on a pipe handle it no longer
// knows. The failure is latched with STATUS_INVALID_PARAMETER and both chains end with nothing in
// flight. From an IN completion the stream also stops at once and the work thread repeats the
// stop in its waiting form; an OUT completion only latches the failure, after which no builder
// issues a request and no completion wakes the real-time thread.
struct RefusedCase {
    uint8_t endpoint;
    bool in;
};

class IsochronousRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(IsochronousRefused, LatchesTheFailureAndLeavesNothingInFlight)
{
    const RefusedCase& c = GetParam();
    StreamingRig rig("class", "USB\\VID_0A4A&PID_AA03", 0);
    rig.run(100);
    rig.world.clearLog();
    rig.port.refuseRequests(c.endpoint, 1000);
    rig.run(100);
    KxDevice& device = *rig.kernelDevice()->device();
    EXPECT_GT(rig.port.refusedRequests(), 0u);
    EXPECT_TRUE(device.hasHardwareFailure());
    EXPECT_EQ(device.hardwareFailureStatus(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
    EXPECT_EQ(device.isStreamingStarted(), !c.in);
    EXPECT_EQ(rig.world.logContains("WORK_STOP_STREAM_AFTER_HW_ERROR"), c.in);
    EXPECT_EQ(rig.world.logContains("KxDevice::stopAudioRequests countUsed:0"), c.in);
    unsigned refused = rig.port.refusedRequests();
    uint32_t dead = rig.input().loadWritePosition();
    rig.run(20);
    EXPECT_EQ(rig.input().loadWritePosition(), dead);
    EXPECT_EQ(rig.port.refusedRequests(), refused) << "nothing is submitted after the latch";
}

INSTANTIATE_TEST_SUITE_P(Directions, IsochronousRefused,
                         testing::Values(RefusedCase{0x82, true}, RefusedCase{0x01, false}),
                         [](const testing::TestParamInfo<RefusedCase>& param) {
                             return param.param.in ? "In" : "Out";
                         });

// The real-time thread kept off the processor, as on a loaded machine. Held for 30 ms, its OUT
// chain has fallen behind the bus and is re-anchored a few frames ahead; held for 60 ms, its IN
// chain has too, and the stream restarts through the work thread, once for the whole burst of
// late requests (one restart each kept the stream silent for 50 ms more per request). Either way
// the audio flows bit-exact again afterwards, with the FIFOs in step.
struct LateCase {
    uint64_t heldMs;
    const char* line;
    bool restarts;
};

class IsochronousLateThread : public testing::TestWithParam<LateCase> {};

TEST_P(IsochronousLateThread, CatchesUpAndStreamsOnBitExact)
{
    const LateCase& c = GetParam();
    StreamingRig rig("class", "USB\\VID_0A4A&PID_AA03", 0);
    rig.run(200);
    auto* thread =
        static_cast<PKTHREAD>(rig.kernelDevice()->device()->threadBank().mThread.mpThreadObject);
    ASSERT_NE(thread, nullptr);
    rig.world.holdThread(thread, c.heldMs);
    rig.run(300);
    EXPECT_TRUE(rig.world.logContains(c.line));
    size_t restarts = 0;
    for (const std::string& line : rig.world.log())
        restarts += line.find("WORK_RESTART_STREAM") != std::string::npos;
    EXPECT_EQ(restarts, c.restarts ? 1u : 0u) << "one restart mends a burst of late requests";
    FifoCounts settled = FifoCounts::of(rig.port);
    uint32_t before = rig.input().loadWritePosition();
    rig.run(700);
    EXPECT_GT(rig.input().loadWritePosition() - before, 30000u);
    EXPECT_EQ(FifoCounts::of(rig.port), settled);
    EXPECT_EQ(rig.inputMismatches(loopedBack16), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, IsochronousLateThread,
    testing::Values(LateCase{30, "initNextTransactionOut to late current:", false},
                    LateCase{60, "initNextTransactionIn to late current:", true},
                    LateCase{150, "initNextTransactionIn to late current:", true}));

// A class device never stops on input errors: a stall only silences its input.
TEST(IsochronousFailure, StalledInputOfAClassDeviceKeepsTheStreamRunning)
{
    StreamingRig rig("class", "USB\\VID_0A4A&PID_AA03", 0);
    rig.run(200, [&](int t) {
        if (t == 100)
            rig.port.device().haltEndpoint(0x82);
    });
    EXPECT_FALSE(rig.world.logContains("irqlOnStreamBroken"));
    uint32_t before = rig.input().loadWritePosition();
    rig.run(100);
    EXPECT_GT(rig.input().loadWritePosition() - before, 4000u);
}

// An unplug while streaming: the transfers fail as "device not connected", the stream stops
// at the first failure and nothing stays locked or allocated (the world's end-of-run checks).
TEST(IsochronousFailure, UnplugWhileStreamingStopsAndLeavesNothingBehind)
{
    StreamingRig rig("class", "USB\\VID_0A4A&PID_AA03", 0);
    rig.run(200, [&](int t) {
        if (t == 100)
            rig.bus.unplug(rig.port);
    });
    // The first failed IN completion stopped the stream; the later ones only gave their slots
    // back, and the removal's waiting stop found none in flight.
    EXPECT_TRUE(rig.world.logContains("KxKernelDevice::isocReadComplete !m_bStreamingStarted"));
    EXPECT_TRUE(rig.world.logContains("KxDevice::stopAudioRequests countUsed:0"));
}

// A level client sees the peak of every input and output channel that carries audio, as bytes or
// as whole samples; each read clears the table, a read of the wrong length leaves it, and once
// the last level client has gone no peak is collected.
TEST(IsochronousLevels, PeaksFollowTheAudioWhileALevelClientIsCounted)
{
    StreamingRig rig("callback", "USB\\VID_133E&PID_0815", 0, nullptr);
    auto* bytes = static_cast<UCHAR*>(rig.process.allocate(KX_LEVEL_INFO_EX_BYTES));
    auto* values = static_cast<LONG*>(rig.process.allocate(KX_LEVEL_INFO_EX_BYTES));
    auto level = [&](ULONG code) {
        return rig.process.deviceIoControl(rig.file, code, nullptr, 0, nullptr, 0);
    };
    auto peaks = [&](ULONG length) {
        return rig.process.deviceIoControl(rig.file, KXIOCTL_GET_PEAK_LEVELS, nullptr, 0, bytes,
                                           length);
    };
    auto sampled = [&] {
        return rig.process.deviceIoControl(rig.file, KXIOCTL_GET_LEVELINFO_EX, nullptr, 0, values,
                                           KX_LEVEL_INFO_EX_BYTES);
    };
    ASSERT_EQ(level(KXIOCTL_LEVELINFO_EX_ATTACH), STATUS_SUCCESS);
    rig.run(300);
    ASSERT_EQ(peaks(KX_PEAK_LEVEL_BYTES), STATUS_SUCCESS);
    for (ULONG c = 0; c < 32; ++c) {
        UCHAR carried = c < 2 ? 0x7F : 0; // two channels each way, at nearly full scale
        EXPECT_EQ(bytes[c], carried) << "input " << c;
        EXPECT_EQ(bytes[32 + c], carried) << "output " << c;
    }
    ASSERT_EQ(sampled(), STATUS_SUCCESS);
    EXPECT_EQ(values[0], 0) << "the byte read cleared the table";

    rig.run(50);
    EXPECT_EQ(peaks(KX_PEAK_LEVEL_BYTES - 1), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(sampled(), STATUS_SUCCESS);
    EXPECT_GT(values[0], 0x70000000);
    EXPECT_GT(values[33], 0x70000000);
    EXPECT_EQ(values[2], 0);

    ASSERT_EQ(level(KXIOCTL_LEVELINFO_EX_DETACH), STATUS_SUCCESS);
    rig.run(50);
    ASSERT_EQ(sampled(), STATUS_SUCCESS);
    for (ULONG i = 0; i < 64; ++i)
        EXPECT_EQ(values[i], 0) << "entry " << i;
}

// The stop paths as the driver's callers use them, under the device mutex, on a running stream.
class StreamStop : public testing::Test {
protected:
    StreamingRig rig{"class", "USB\\VID_0A4A&PID_AA03", 0};
    KxDevice& device() { return *rig.kernelDevice()->device(); }

    void underMutex(const std::function<void()>& body)
    {
        KeDispatchLock lock;
        lock.lock(rig.kernelDevice(), "test");
        body();
        lock.unlock();
    }
};

TEST_F(StreamStop, WaitingStopLeavesNothingInFlightAndASecondStartRunsAgain)
{
    rig.run(100);
    underMutex([&] { device().stopStreaming(true); });
    EXPECT_FALSE(device().isStreamingStarted());
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
    uint32_t stopped = rig.input().loadWritePosition();
    rig.run(20);
    EXPECT_EQ(rig.input().loadWritePosition(), stopped);
    underMutex([&] { device().startStream(); });
    rig.run(50);
    EXPECT_GT(rig.input().loadWritePosition() - stopped, 1000u);
}

TEST_F(StreamStop, SuspendQuietsTheDeviceOnlyWhileItStreams)
{
    rig.run(100);
    bool suspended = false;
    underMutex([&] { suspended = device().suspendStreaming(); });
    EXPECT_TRUE(suspended);
    EXPECT_TRUE(device().isStreamingSuspended());
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
    underMutex([&] { suspended = device().suspendStreaming(); });
    EXPECT_FALSE(suspended);
    underMutex([&] { device().startStream(); });
    EXPECT_FALSE(device().isStreamingSuspended());
    EXPECT_TRUE(device().isStreamingStarted());
}

TEST_F(StreamStop, ABrokenStreamIsHandledOnceWhateverIsReportedMeanwhile)
{
    rig.run(100);
    KeRaiseIrql(DISPATCH_LEVEL, &rig.oldIrql);
    device().irqlOnStreamBroken("test");
    device().irqlOnStreamBroken("test again");
    KeLowerIrql(rig.oldIrql);
    // The recovery configures the device again, which takes a few seconds of its requests.
    EXPECT_TRUE(
        rig.world.runUntil([&] { return device().threadBank().mStreamBrokenState == 0; }, 5000));
    EXPECT_TRUE(rig.world.logContains(
        "KernelThreadBank::queueHandleStreamBroken - already queued or currently processing"));
    size_t handled = 0;
    for (const std::string& line : rig.world.log())
        handled += line == "KernelThreadBank::doHandleStreamBroken - processing";
    EXPECT_EQ(handled, 1u);
    EXPECT_FALSE(rig.world.logContains("below DISPATCH_LEVEL"));
}

TEST_F(StreamStop, AGoneDeviceKeepsItsFailureStatus)
{
    device().onHardwareDeviceFailure(STATUS_DEVICE_NOT_CONNECTED);
    device().onHardwareDeviceFailure(STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(device().hasHardwareFailure());
    EXPECT_EQ(device().hardwareFailureStatus(), STATUS_DEVICE_NOT_CONNECTED);
    // Completions neither count nor re-issue any more, and submits are refused: the chains end
    // within the frames already requested.
    rig.run(60);
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
    uint32_t dead = rig.input().loadWritePosition();
    rig.run(20);
    EXPECT_EQ(rig.input().loadWritePosition(), dead);
}

} // namespace
