// An audio client on the MME child streaming beside an ASIO host: the device plays the sum of
// both, and after a broken stream the MME client, which asks to be attached again, is heard again.
#include "demo/demo_host.h"
#include "demo/demo_machine.h"

#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_mme_link.h"
#include "shared/version.h"
#include "tests/support/child_stand_in.h"

#include "kxsim/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

using namespace kzx8demo;

constexpr char kMmeChildId[] = "MEDIA\\MERAVON_KZX8_AUDIOADAPTER";
constexpr uint8_t kVendorModelIn = 0x82;
// Right-aligned 24 bits: one step of the top 16 bits once the kernel has left-aligned the mix.
constexpr int32_t kMmeSample = 0x100;
constexpr int32_t kMmeHeard = kMmeSample << 8;
constexpr uint32_t kMmeLead = 2048;

// The outside audio driver as far as the link goes. On every real-time pass it takes what the
// input ring gained since its last pass and writes as many frames of a constant, ahead by a lead.
struct MmeAudioClient {
    KxMmeLink record{};
    int attaches = 0;
    uint64_t framesWritten = 0;

    void prepare()
    {
        record = {};
        record.mpContext = this;
        record.mVersion = KX_INTERFACE_VERSION;
        record.mNotify = [](void* context, ULONG code, KxMmeLink*) {
            static_cast<MmeAudioClient*>(context)->attaches += code == KXMME_NOTIFY_ATTACHED;
        };
        record.mQuery = [](void*, ULONG code, ULONG) -> ULONG {
            return code == KXMME_QUERY_RESUME ? 1 : 0;
        };
        record.mService = [](void* context, KxMmeLink* link) {
            static_cast<MmeAudioClient*>(context)->render(*link);
        };
    }

    // Real-time thread.
    void render(const KxMmeLink& link)
    {
        AudioSMClient* block = link.mpClientBlock;
        if (!block || !link.mpDriverSM || block->rtsFramePosIn == -1)
            return;
        const AudioSM& input = link.mpDriverSM->mAudioSM;
        const uint32_t inputEnd =
            std::atomic_ref(const_cast<uint32_t&>(input.mWritePosition)).load() + input.mWriteLead;
        const auto frames = int32_t(inputEnd - uint32_t(block->rtsFramePosIn));
        if (frames <= 0)
            return;
        AudioSM& ring = block->mRing;
        const uint32_t position = ring.mWritePosition;
        for (int32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < ring.mChannelsPerFrame; ++c)
                ring.mSamples[((position + kMmeLead + f) % ring.mMaxFrames) *
                                  ring.mChannelsPerFrame +
                              c] = kMmeSample;
        ring.mWriteLead = kMmeLead;
        std::atomic_ref(ring.mWritePosition).store(position + uint32_t(frames));
        block->rtsFramePosIn += frames;
        framesWritten += uint64_t(frames);
    }
};

// Frames the device played that carry the host's signal alone, and with the MME client's
// constant on both channels.
struct Heard {
    uint64_t hostAlone = 0;
    uint64_t both = 0;
};

Heard heardSince(const std::vector<uint8_t>& played, size_t fromByte)
{
    constexpr size_t kSampleBytes = 3;
    constexpr size_t kFrameBytes = 2 * kSampleBytes;
    auto sample = [&](size_t at) {
        return int32_t(uint32_t(played[at]) << 8 | uint32_t(played[at + 1]) << 16 |
                       uint32_t(played[at + 2]) << 24);
    };
    // The host's signal is odd in its top 16 bits and zero below; the client's step makes it
    // even. Silence, or the client alone, is neither.
    auto isSignal = [](int32_t s) { return (s & 0x1FFFF) == 0x10000; };
    Heard heard;
    for (size_t at = fromByte; at + kFrameBytes <= played.size(); at += kFrameBytes) {
        int32_t left = sample(at);
        int32_t right = sample(at + kSampleBytes);
        if ((left == 0 && right == 0) || (left == kMmeHeard && right == kMmeHeard))
            continue;
        if (isSignal(left) && isSignal(right))
            ++heard.hostAlone;
        else if (isSignal(left - kMmeHeard) && isSignal(right - kMmeHeard))
            ++heard.both;
    }
    return heard;
}

struct Release {
    void operator()(IASIO* driver) const { driver->Release(); }
};

TEST(MmeBesideAsio, BothAreHeardAndTheMmeClientResumesAfterABrokenStream)
{
    Machine machine{23};
    ASSERT_TRUE(machine.ready()) << machine.error();
    kxsim::World& world = machine.world();
    kxsim::Driver above = world.startDriver("mme_client", passThroughDriverEntry);
    world.pnp().bindDriver(kMmeChildId, above);
    kxsim::usb::Port* port = machine.plug("vendor");
    ASSERT_NE(port, nullptr);
    kxsim::devices::AudioEngine& audio = *port->device().audio();
    audio.recordPlayback(true);

    std::unique_ptr<IASIO, Release> driver{machine.createDriver()};
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    AsioHost host{driver.get()};
    ASSERT_EQ(host.createBuffers(), ASE_OK);
    ASSERT_EQ(host.start(), ASE_OK);
    world.runFor(300);

    PDEVICE_OBJECT child = world.pnp().pdo(world.pnp().find(kMmeChildId));
    ASSERT_NE(child, nullptr);
    MmeAudioClient mme;
    mme.prepare();
    ASSERT_EQ(sendInternal(child, KXMME_CONNECT, &mme.record, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(sendInternal(child, KXMME_ATTACH, nullptr, nullptr), STATUS_SUCCESS);
    world.runFor(1000);
    Heard first = heardSince(audio.played(), 0);
    EXPECT_GT(first.hostAlone, 5000u) << "the host alone, before the client attached";
    EXPECT_GT(first.both, 30000u) << "the host and the client together";

    port->device().haltEndpoint(kVendorModelIn);
    ASSERT_TRUE(world.runUntil([&] { return world.logContains("irqlOnStreamBroken"); }, 2000));
    port->device().clearHalt(kVendorModelIn);
    world.runFor(3000);
    kxsim::win32::dispatchMessages();
    world.runFor(2000);
    EXPECT_EQ(mme.attaches, 2) << "attached again after the broken stream";
    const size_t mark = audio.played().size();
    world.runFor(1000);
    EXPECT_GT(heardSince(audio.played(), mark).both, 30000u);

    host.stop();
    host.disposeBuffers();
    driver.reset();
    world.runFor(50);
    machine.unplug(*port);
}

} // namespace
