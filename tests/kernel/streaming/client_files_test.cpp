// Client files at the sample level: two clients' output rings mixed and clipped at one output
// position, the master file, trigger counting with its time stamp, and a client that writes
// nonsense into every field of its block.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_file.h"
#include "kernel/streaming/kx_device_file.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr ULONG kChannels = 2;

// One client: its handle's record, its file and its output block, set up for the stream's two
// output channels as the attach request leaves it, but without joining the running stream.
struct Client {
    KeFile* keFile = new KeFile;
    AudioSMClient* block =
        static_cast<AudioSMClient*>(ExAllocatePool(NonPagedPool, sizeof(AudioSMClient)));
    KxDeviceFile* file = nullptr;

    explicit Client(KxDevice* device)
    {
        keFile->init();
        std::memset(block, 0, sizeof(*block));
        file = new KxDeviceFile(device, keFile);
        KxStreamAttach mapOnly{};
        mapOnly.mClientBlock = reinterpret_cast<uint64_t>(block);
        file->attachStream(mapOnly, KernelMode); // maps the block, stays out of the stream
        file->resetStream();
    }
    ~Client()
    {
        file->destroy();
        keFile->term();
        delete keFile;
        ExFreePool(block);
    }

    // The client writes frames of a constant right-aligned sample at its write position.
    void write(int32_t sample, uint32_t frames)
    {
        uint32_t position = block->mRing.mWritePosition;
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < kChannels; ++c) {
                uint32_t at = ((position + f) % block->mRing.mMaxFrames) * kChannels + c;
                block->mRing.mSamples[at] = sample;
            }
        }
        block->mRing.mWritePosition = position + frames;
    }
};

class ClientFiles : public ::testing::Test {
protected:
    kxsim::World world{31};
    KxDevice* device = new KxDevice(nullptr, nullptr, true);
    KeObjectList files;
    std::vector<std::unique_ptr<Client>> clients;
    int32_t mix[64];

    ~ClientFiles() override
    {
        files.clear();
        clients.clear();
        delete device;
    }

    // A client that takes part in the mix.
    Client& ready()
    {
        clients.push_back(std::make_unique<Client>(device));
        files.add(clients.back()->file);
        clients.back()->file->setReady(true);
        return *clients.back();
    }

    void mixAt(ULONG position, ULONG frames, KxDeviceFile* master = nullptr)
    {
        std::memset(mix, 0x5A, sizeof(mix));
        device->mixOutFiles(files, mix, position, frames, kChannels, master);
    }
};

TEST_F(ClientFiles, TwoClientsMixAndClipOneIsOnlyAligned)
{
    Client& a = ready();
    Client& b = ready();
    a.write(0x600000, 4);
    b.write(0x600000, 2);
    b.write(-0x100000, 2);

    mixAt(0, 4);
    EXPECT_EQ(mix[0], 0x7FFFFF00); // 0xC00000 clipped
    EXPECT_EQ(mix[1], 0x7FFFFF00);
    EXPECT_EQ(mix[4], 0x50000000); // 0x600000 - 0x100000, left-aligned
    EXPECT_EQ(mix[7], 0x50000000);

    b.file->setReady(false); // a client that is not attached is not read
    mixAt(0, 1);
    EXPECT_EQ(mix[0], 0x60000000);
    EXPECT_EQ(mix[2], 0x5A5A5A5A) << "beyond the frames asked for nothing is written";
}

TEST_F(ClientFiles, NegativeSumsClipToTheMostNegativeSample)
{
    Client& a = ready();
    Client& b = ready();
    a.write(-0x600000, 1);
    b.write(-0x600000, 1);
    mixAt(0, 1);
    EXPECT_EQ(mix[0], INT32_MIN);
}

TEST_F(ClientFiles, OnlyTheMasterIsMixedWhenOneIsSet)
{
    Client& a = ready();
    Client& b = ready();
    a.write(0x100000, 1);
    b.write(0x200000, 1);
    mixAt(0, 1, b.file);
    EXPECT_EQ(mix[0], 0x20000000);
    mixAt(0, 1, a.file);
    EXPECT_EQ(mix[0], 0x10000000);
}

TEST_F(ClientFiles, AttachTakesTheInputPositionOnlyOnceTheClientSetItsFlag)
{
    Client a(device);
    EXPECT_EQ(a.block->rtsFramePosIn, -1);
    EXPECT_FALSE(a.file->rtsAttach(1234));
    a.block->mAttached = 1;
    EXPECT_TRUE(a.file->rtsAttach(1234));
    EXPECT_EQ(a.block->rtsFramePosIn, 1234);
    EXPECT_EQ(a.block->mRing.mWritePosition, 1234u);
    EXPECT_TRUE(world.logContains("KxDeviceFile::rtsAttach rtsFramePosIn:1234 mTriggerFrames:0"));
}

// Each client is triggered at its own buffer size; the first trigger stamps the time, which
// stays until the client clears it; the smallest buffer size comes out of the walk.
TEST_F(ClientFiles, EachClientIsTriggeredAtItsOwnCountWithATimeStamp)
{
    auto* input = static_cast<AudioSM*>(ExAllocatePool(NonPagedPool, sizeof(AudioSM)));
    AudioRingGeometry shape = input->init(kChannels, 48000);
    Client small(device);
    Client large(device);
    small.block->mTriggerFrames = 64;
    large.block->mTriggerFrames = 256;
    small.block->rtsFramePosIn = 0;
    large.block->rtsFramePosIn = 0;

    auto pass = [&](uint32_t frames) {
        input->write(shape, nullptr, frames, 0);
        ULONG smallest = 1024;
        small.file->rtsCheckTrigger(*input, smallest);
        large.file->rtsCheckTrigger(*input, smallest);
        return smallest;
    };
    world.runFor(1); // the performance counter is past 0, as it always is on a running system
    EXPECT_EQ(pass(63), 64u);
    EXPECT_EQ(small.block->mTriggerTime, 0u);
    pass(1);
    uint64_t stamped = small.block->mTriggerTime;
    EXPECT_NE(stamped, 0u);
    EXPECT_EQ(large.block->mTriggerTime, 0u);
    world.runFor(1);
    pass(192);
    EXPECT_EQ(small.block->mTriggerTime, stamped) << "kept until the client clears it";
    EXPECT_NE(large.block->mTriggerTime, 0u);
    EXPECT_GT(large.block->mTriggerTime, stamped);
    ExFreePool(input);
}

// Every field of the block a client can write, set to values meant to make the kernel leave the
// ring, divide by zero or spin: reads stay inside the ring the kernel set up, and every call
// returns.
TEST_F(ClientFiles, HostileBlockFieldsAreSurvived)
{
    Client& a = ready();
    a.block->mAttached = 0xFFFFFFFF;
    a.block->mRing.mChannelsPerFrame = 0;
    a.block->mRing.mMaxFrames = 0;
    a.block->mRing.mWritePosition = 0xFFFFFFFF;
    a.block->mRing.mWriteLead = 0x80000000;
    a.block->mRing.mTimingSelect = 7;
    a.block->mRing.mTiming[0].denominator = 0;
    a.block->mRing.mTiming[1].denominator = 0;
    a.block->mTriggerFrames = INT32_MIN;
    a.block->rtsFramePosIn = INT32_MIN;

    for (ULONG position : {0u, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
        mixAt(position, 16);
        LONG available = 0;
        ASSERT_TRUE(a.file->rtsOutputAvailable(position, available));
    }
    auto* input = static_cast<AudioSM*>(ExAllocatePool(NonPagedPool, sizeof(AudioSM)));
    input->init(kChannels, 48000);
    input->mWriteLead = 0xFFFFFFFF; // the input ring lies in the shared view as well
    ULONG smallest = 1024;
    a.file->rtsCheckTrigger(*input, smallest);
    EXPECT_EQ(smallest, 1024u) << "a negative count is no smaller buffer";
    EXPECT_TRUE(a.file->rtsAttach(5));
    ExFreePool(input);
}

// The real-time side walks the published files, reads their rings and checks their triggers
// while another thread swaps blocks, takes files out of the published list and frees them, under
// many schedules. A freed file or unmapped block reached by the walker fails under the address
// checker, and the walker never waits.
struct Pass {
    KxDevice* device;
    AudioSM* input;
    volatile LONG stop = 0;
    volatile LONG passes = 0;
};

VOID NTAPI realTimePass(PVOID context)
{
    auto* pass = static_cast<Pass*>(context);
    int32_t buffer[16 * kChannels];
    while (!InterlockedCompareExchange(&pass->stop, 0, 0)) {
        LONG smallest = 0;
        ULONG ready = 0;
        pass->device->rtsSmallestAvailable(0, &smallest, &ready);
        {
            KxRtsFileView view(pass->device->rtsFileSnapshot());
            pass->device->mixOutFiles(view.files(), buffer, 0, 16, kChannels, nullptr);
            ULONG trigger = 1024;
            for (LONG i = 0; i < view.files().count(); ++i)
                static_cast<KxDeviceFile*>(view.files().at(i))
                    ->rtsCheckTrigger(*pass->input, trigger);
        }
        InterlockedIncrement(&pass->passes);
        LARGE_INTEGER delay;
        delay.QuadPart = -10000;
        KeDelayExecutionThread(KernelMode, FALSE, &delay);
    }
}

class FileRace : public ::testing::TestWithParam<uint64_t> {
protected:
    kxsim::World world{GetParam()};
};

TEST_P(FileRace, SwapsAndClosesRacingThePassNeverReachFreedMemory)
{
    KxDevice* device = new KxDevice(nullptr, nullptr, true);
    Pass pass{device, static_cast<AudioSM*>(ExAllocatePool(NonPagedPool, sizeof(AudioSM)))};
    pass.input->init(kChannels, 48000);
    HANDLE handle;
    ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                   realTimePass, &pass),
              STATUS_SUCCESS);
    PVOID thread;
    ASSERT_EQ(ObReferenceObjectByHandle(handle, 0, *PsThreadType, KernelMode, &thread, nullptr),
              STATUS_SUCCESS);
    ZwClose(handle);

    KeObjectList published;
    for (int round = 0; round < 20; ++round) {
        auto* a = new Client(device);
        auto* b = new Client(device);
        a->file->setReady(true);
        b->file->setReady(true);
        published.add(a->file);
        published.add(b->file);
        device->rtsFileSnapshot().publish(published);
        // A second block replaces the first while the pass may be reading it.
        auto* other =
            static_cast<AudioSMClient*>(ExAllocatePool(NonPagedPool, sizeof(AudioSMClient)));
        std::memset(other, 0, sizeof(*other));
        KxStreamAttach swap{};
        swap.mClientBlock = reinterpret_cast<uint64_t>(other);
        a->file->attachStream(swap, KernelMode);
        a->file->setReady(true);
        ExFreePool(a->block);
        a->block = other;
        // Both leave; once the list without them is published they are freed.
        published.remove(a->file);
        published.remove(b->file);
        device->rtsFileSnapshot().publish(published);
        delete a;
        delete b;
    }
    InterlockedExchange(&pass.stop, 1);
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ObDereferenceObject(thread);
    EXPECT_GT(pass.passes, 0);
    ExFreePool(pass.input);
    delete device;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FileRace, ::testing::Values(1, 5, 9, 23, 77, 2026));

} // namespace
