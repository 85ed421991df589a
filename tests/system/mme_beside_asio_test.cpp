// An audio client on the MME child streaming beside an ASIO host: the device plays the sum of
// both, and after a broken stream the MME client, which asks to be attached again, is heard again.
#include "demo/demo_host.h"
#include "demo/demo_machine.h"

#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_mme_link.h"
#include "shared/version.h"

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

// The MME child's function driver: it attaches above the child and passes everything down.
struct Above {
    PDEVICE_OBJECT lower;
};

NTSTATUS NTAPI passDown(PDEVICE_OBJECT device, PIRP irp)
{
    PDEVICE_OBJECT lower = static_cast<Above*>(device->DeviceExtension)->lower;
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const bool removal =
        stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_REMOVE_DEVICE;
    IoSkipCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_POWER) {
        PoStartNextPowerIrp(irp);
        return PoCallDriver(lower, irp);
    }
    NTSTATUS status = IoCallDriver(lower, irp);
    if (removal) {
        IoDetachDevice(lower);
        IoDeleteDevice(device);
    }
    return status;
}

NTSTATUS NTAPI addAbove(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(Above), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    static_cast<Above*>(fdo->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

VOID NTAPI unloadAbove(PDRIVER_OBJECT) {}

NTSTATUS NTAPI aboveEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->DriverUnload = unloadAbove;
    driver->DriverExtension->AddDevice = addAbove;
    for (UCHAR major : {IRP_MJ_PNP, IRP_MJ_POWER})
        driver->MajorFunction[major] = passDown;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// An internal request to the child itself, as the client's own would be after it passed it down.
NTSTATUS sendInternal(PDEVICE_OBJECT child, ULONG code, void* record)
{
    PIRP irp = IoAllocateIrp(child->StackSize, FALSE);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    irp->UserBuffer = record;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, signalDone, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(child, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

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
    kxsim::Driver above = world.startDriver("mme_client", aboveEntry);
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
    ASSERT_EQ(sendInternal(child, KXMME_CONNECT, &mme.record), STATUS_SUCCESS);
    ASSERT_EQ(sendInternal(child, KXMME_ATTACH, nullptr), STATUS_SUCCESS);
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
