// The rendering of OUT packets at the edges: a whole request rendered before it is submitted, as
// the pure and callback-based modes do it, and a device whose mix buffers could not be had.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_file.h"
#include "kernel/streaming/kx_device_file.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr char kZeroFrameSizeLine[] =
    "KxDevice::rtsProcessIsocOutDirect numAudioFramesProcessed is 0";

// Only a layout without a frame size is reported; a request too short for one frame just
// renders nothing.
TEST(IsocRenderDirect, OnlyAZeroFrameSizeIsLogged)
{
    struct Case {
        ULONG outBits;
        ULONG bytes;
        bool logged;
    } cases[] = {
        {24, 0, false}, {24, 5, false}, {18, 96, true}, // no bytes per sample
    };
    for (const Case& c : cases) {
        kxsim::World world{29};
        KxDevice* device = new KxDevice(nullptr, nullptr, true);
        *device->currentFormat() = {48000, 2, 2, 24, c.outBits, 0};
        device->buildSampleLayouts();
        ULONG rendered = 99;
        device->rtsProcessIsocOutDirect(nullptr, &rendered, c.bytes);
        EXPECT_EQ(rendered, 0u);
        EXPECT_EQ(world.logContains(kZeroFrameSizeLine), c.logged)
            << c.outBits << " bits, " << c.bytes << " bytes";
        delete device;
    }
}

constexpr ULONG kChannels = 6;
constexpr ULONG kFrames = 4;
constexpr int32_t kClientSample = 0x123456;

// One ready client whose ring holds a constant right-aligned sample on every channel.
struct RenderClient {
    KeFile* keFile = new KeFile;
    AudioSMClient* block =
        static_cast<AudioSMClient*>(ExAllocatePool(NonPagedPool, sizeof(AudioSMClient)));
    KxDeviceFile* file = nullptr;

    explicit RenderClient(KxDevice* device)
    {
        keFile->init();
        std::memset(block, 0, sizeof(*block));
        file = new KxDeviceFile(device, keFile);
        KxStreamAttach mapOnly{};
        mapOnly.mClientBlock = reinterpret_cast<uint64_t>(block);
        file->attachStream(mapOnly, KernelMode);
        file->resetStream();
        for (ULONG i = 0; i < kFrames * kChannels; ++i)
            block->mRing.mSamples[i] = kClientSample;
        block->mRing.mWritePosition = kFrames;
        file->setReady(true);
    }
    ~RenderClient()
    {
        file->destroy();
        keFile->term();
        delete keFile;
        ExFreePool(block);
    }
};

// Six channels of 24 bits each way, with the encoder for them.
void prepareOutput(KxDevice* device)
{
    *device->currentFormat() = {48000, kChannels, kChannels, 24, 24, 0};
    device->buildSampleLayouts();
    device->chooseIsoOutEncoder();
}

// Each allocation of the device object fails in turn. A device left without its mix buffers
// streams on: its packets carry silence, never what the slot held before, and a level client
// does not make the peak walk read a buffer that is not there.
TEST(IsocRender, ADeviceWithoutItsMixBuffersRendersSilence)
{
    for (unsigned failing = 1; failing <= 24; ++failing) {
        kxsim::World world{37};
        world.failAllocation(failing);
        KxDevice* device = new KxDevice(nullptr, nullptr, true);
        world.failAllocation(0);
        if (!device)
            continue; // the object itself
        prepareOutput(device);
        device->onLevelinfoExAttach(1);
        {
            RenderClient client(device);
            KeObjectList files;
            files.add(client.file);
            device->rtsFileSnapshot().publish(files);
            for (bool matrix : {false, true}) {
                std::vector<UCHAR> packet(kFrames * kChannels * 3, 0xAA);
                if (matrix)
                    device->rtsRenderIsocOutMatrix(packet.data(), kFrames);
                else
                    device->rtsRenderIsocOut(packet.data(), kFrames);
                for (size_t i = 0; i < packet.size(); i += 3) {
                    uint32_t sample = packet[i] | packet[i + 1] << 8 | packet[i + 2] << 16;
                    ASSERT_TRUE(sample == uint32_t(kClientSample) || sample == 0)
                        << "allocation " << failing << (matrix ? ", matrix" : "") << ": "
                        << std::hex << sample;
                }
            }
            device->rtsFileSnapshot().clear();
            files.clear();
        }
        delete device;
    }
}

// The pass found the one client ready, then its block went (a new attach of the same file) before
// the ring was read: the packet is silent, not the previous packet's audio once more.
TEST(IsocRender, AClientWhoseBlockWentBeforeTheReadIsSilent)
{
    kxsim::World world{41};
    KxDevice* device = new KxDevice(nullptr, nullptr, true);
    prepareOutput(device);
    {
        RenderClient client(device);
        KeObjectList files;
        files.add(client.file);
        device->rtsFileSnapshot().publish(files);
        for (bool matrix : {false, true}) {
            auto render = [&](UCHAR* packet) {
                return matrix ? device->rtsRenderIsocOutMatrix(packet, kFrames)
                              : device->rtsRenderIsocOut(packet, kFrames);
            };
            client.file->resetStream();
            client.block->mRing.mWritePosition = kFrames;
            std::vector<UCHAR> played(kFrames * kChannels * 3);
            ASSERT_EQ(render(played.data()), played.size());
            ASSERT_EQ(played[0] | played[1] << 8 | played[2] << 16, kClientSample);
            client.file->releaseStream();
            std::vector<UCHAR> next(played.size(), 0xAA);
            ASSERT_EQ(render(next.data()), next.size());
            EXPECT_EQ(next, std::vector<UCHAR>(next.size(), 0)) << (matrix ? "matrix" : "mix");
            KxStreamAttach mapOnly{};
            mapOnly.mClientBlock = reinterpret_cast<uint64_t>(client.block);
            client.file->attachStream(mapOnly, KernelMode);
            client.file->setReady(true);
        }
        device->rtsFileSnapshot().clear();
        files.clear();
    }
    delete device;
}

// The gain matrix takes six host channels. A stream of another width gets silence from it, not
// whatever the packet held before.
TEST(IsocRender, TheMatrixRendersSilenceForAStreamOfAnotherWidth)
{
    kxsim::World world{43};
    KxDevice* device = new KxDevice(nullptr, nullptr, true);
    *device->currentFormat() = {48000, 2, 2, 24, 24, 0};
    device->buildSampleLayouts();
    device->chooseIsoOutEncoder();
    {
        RenderClient client(device);
        KeObjectList files;
        files.add(client.file);
        device->rtsFileSnapshot().publish(files);
        std::vector<UCHAR> packet(kFrames * 2 * 3, 0xAA);
        EXPECT_EQ(device->rtsRenderIsocOutMatrix(packet.data(), kFrames), packet.size());
        EXPECT_EQ(packet, std::vector<UCHAR>(packet.size(), 0));
        device->rtsFileSnapshot().clear();
        files.clear();
    }
    delete device;
}

} // namespace
