// Two host processes stream to one device at once: the device plays the sum of their signals,
// clipped to 24 bits, and when one of them leaves (detaches and closes) or dies (its process
// ends with its handle open), the other one's audio plays on without a frame lost or repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel/device/kx_device.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kxsim/world.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/client_block.h"

namespace {

using kxsim::devices::generatedSample;

constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\MERAVON_KZX8_USB";
constexpr uint32_t kBuffer = 256;
// Four buffers of 256 frames make a lead of 1024 frames. start() writes it once, and serve() then
// keeps the distance by writing one buffer for each buffer of input taken.
constexpr uint32_t kLeadBuffers = 4;
constexpr int32_t kLargest = (1 << 23) - 1;
constexpr int32_t kSmallest = -(1 << 23);

// Right-aligned 24-bit signals; about a quarter of their sums leave the 24-bit range.
int32_t firstSignal(uint32_t position, uint32_t channel)
{
    return generatedSample(position, channel) >> 8;
}

// The position offset and the 16 higher channel numbers make this signal differ from firstSignal
// on the same frame and channel, so the mix can be told from either signal alone.
int32_t secondSignal(uint32_t position, uint32_t channel)
{
    return generatedSample(position + 99991, channel + 16) >> 8;
}

// The shift goes through unsigned so that negative samples keep their bit pattern: -1 becomes
// 0xFFFFFF00, which is -256.
int32_t leftAligned(int32_t sample)
{
    return static_cast<int32_t>(static_cast<uint32_t>(sample) << 8);
}

// The clamp must come before the shift, which would drop the overflow into the sign bit. For
// example, 6000000 + 5000000 = 11000000 is clamped to 8388607 and becomes 0x7FFFFF00; unclamped it
// would turn negative.
int32_t mixed(uint32_t position, uint32_t channel)
{
    int64_t sum = int64_t{firstSignal(position, channel)} + secondSignal(position, channel);
    return leftAligned(static_cast<int32_t>(std::clamp<int64_t>(sum, kSmallest, kLargest)));
}

// One host process with its handle and block: it writes one buffer of its signal for every
// buffer of input waiting, at its ring's position, a few buffers ahead.
struct Host {
    kxsim::Process process;
    int32_t (*signal)(uint32_t, uint32_t);
    HANDLE handle = nullptr;
    AudioSMClient* block = nullptr;
    uint32_t channels = 0;

    void attach(const std::string& interface)
    {
        handle = process.open(interface + "\\IO_ASIO");
        ASSERT_NE(handle, nullptr);
        block = testsupport::attachOutputBlock(process, handle, kBuffer);
        ASSERT_NE(block, nullptr);
        block->mAttached = 1;
    }

    // A negative input position means that the stream has not started for this block yet. The null
    // check lets this be asked before attach().
    bool running() const { return block && block->rtsFramePosIn >= 0; }

    // Call this only after attach(), since the channel count comes from the block's ring and
    // writeBuffer() needs it.
    void start()
    {
        channels = block->mRing.mChannelsPerFrame;
        for (uint32_t b = 0; b < kLeadBuffers; ++b)
            writeBuffer();
    }

    // The signal is computed from the absolute ring position, and only the slot wraps: in a ring
    // of 1024 frames, position 1030 lands in slot 6 but carries signal(1030). The write position
    // moves last, so it never covers frames that are not filled yet.
    void writeBuffer()
    {
        uint32_t at = block->mRing.mWritePosition;
        for (uint32_t f = 0; f < kBuffer; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                block->mRing.mSamples[((at + f) % block->mRing.mMaxFrames) * channels + c] =
                    signal(at + f, c);
        block->mRing.mWritePosition = at + kBuffer;
    }

    // Takes every whole buffer that is waiting and leaves the rest: with 600 frames available it
    // serves two buffers, and 88 frames stay for a later call.
    void serve(const AudioSM& input)
    {
        uint32_t position = static_cast<uint32_t>(block->rtsFramePosIn);
        while (input.framesAvailable(position) >= int32_t(kBuffer)) {
            position += kBuffer;
            block->rtsFramePosIn = static_cast<int32_t>(position);
            writeBuffer();
        }
    }
};

enum class Parting { Leaves, Dies };

class TwoClients : public testing::TestWithParam<Parting> {
protected:
    kxsim::World world{21};
};

TEST_P(TwoClients, MixAndClipAndOneGoingLeavesTheOtherUndisturbed)
{
    kxsim::Driver driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    world.pnp().bindDriver("USB\\VID_0A4A&PID_FFDB", driver);
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug("bulk");
    world.runFor(300);
    std::vector<std::string> interfaces = world.deviceInterfaces(kxDeviceInterfaceGuid<GUID>());
    ASSERT_EQ(interfaces.size(), 1u);
    const AudioSM& input =
        KxKernelDevice::fromDeviceObject(world.pnp().top(port.node()))->driverSM()->inputRing();
    Host first{world.createProcess("first"), firstSignal};
    Host second{world.createProcess("second"), secondSignal};
    ASSERT_NO_FATAL_FAILURE(first.attach(interfaces[0]));
    ASSERT_NO_FATAL_FAILURE(second.attach(interfaces[0]));
    ASSERT_TRUE(world.runUntil([&] { return first.running() && second.running(); }, 100));
    // The check at the end uses one position for both signals, so the two hosts have to start from
    // the same frame.
    ASSERT_EQ(first.block->rtsFramePosIn, second.block->rtsFramePosIn);
    first.start();
    second.start();
    kxsim::devices::BulkAudioEngine& engine = *port.device().bulkAudio();
    engine.recordPlayback(true);

    bool secondHere = true;
    for (int ms = 0; ms < 1200; ++ms) {
        world.runFor(1);
        first.serve(input);
        if (secondHere)
            second.serve(input);
        // Both hosts are served for the first half of the run. Clearing secondHere in the same
        // pass as the parting keeps serve() from touching the second host's block afterwards.
        if (ms == 600) {
            secondHere = false;
            if (GetParam() == Parting::Dies) {
                second.process.exit();
            } else {
                auto* detach =
                    static_cast<KxStreamAttach*>(second.process.allocate(sizeof(KxStreamAttach)));
                // Zeroing leaves mAttach at 0, which makes this request a detach.
                std::memset(detach, 0, sizeof(*detach));
                EXPECT_EQ(second.process.deviceIoControl(second.handle, KXIOCTL_ATTACH_STREAM,
                                                         nullptr, 0, detach, sizeof(*detach)),
                          STATUS_SUCCESS);
                EXPECT_EQ(second.process.close(second.handle), STATUS_SUCCESS);
            }
        }
    }
    EXPECT_EQ(engine.underruns(), 0u);
    EXPECT_EQ(engine.overruns(), 0u);

    // Past the first 100 ms: each frame is the mix of the next position, until from one frame
    // on each is the first signal alone; no position is skipped or played twice.
    const auto& played = engine.played();
    const uint32_t channels = first.channels;
    size_t f = 4410;
    uint32_t position = 0;
    // The delay up to the recorded frame is unknown, so the position is searched for. Two channels
    // must match, because a clipped value on one channel fits many positions.
    while (position < (1u << 20) &&
           !(played[f][0] == mixed(position, 0) && played[f][1] == mixed(position, 1)))
        ++position;
    ASSERT_LT(position, 1u << 20) << "the mix is not there";
    auto frameIs = [&](size_t at, uint32_t p, auto expected) {
        for (uint32_t c = 0; c < channels; ++c)
            if (played[at][c] != expected(p, c))
                return false;
        return true;
    };
    auto alone = [](uint32_t p, uint32_t c) { return leftAligned(firstSignal(p, c)); };
    size_t mixedFrames = 0, clipped = 0;
    // The position runs on into the next loop without a new search, so a frame lost or repeated at
    // the changeover ends the match there and shows up as f short of the end.
    for (; f < played.size() && frameIs(f, position, mixed); ++f, ++position, ++mixedFrames)
        clipped += played[f][0] == leftAligned(kLargest) || played[f][0] == leftAligned(kSmallest);
    size_t aloneFrames = 0;
    for (; f < played.size() && frameIs(f, position, alone); ++f, ++position)
        ++aloneFrames;
    EXPECT_EQ(f, played.size()) << "frame " << f << " is neither the mix nor the first signal";
    // At 44.1 kHz, 600 ms are 26460 frames; less the 4410 skipped, about 22050 remain for the mix.
    EXPECT_GT(mixedFrames, 20000u);
    EXPECT_GT(clipped, 1000u);
    EXPECT_GT(aloneFrames, 20000u);

    // A second host that died has already exited in the loop, so only the one that left still has
    // to end here.
    if (GetParam() == Parting::Leaves)
        second.process.exit();
    first.process.exit();
    bus.unplug(port);
    world.runFor(100);
}

INSTANTIATE_TEST_SUITE_P(Partings, TwoClients, testing::Values(Parting::Leaves, Parting::Dies));

} // namespace
