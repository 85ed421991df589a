// The bulk engine end to end: the driver on the simulated bus with a bulk-streaming model, one
// client attached through the control interface. What the client writes is what the device plays,
// bit for bit, and what the device captures through its loopback arrives in the input ring, with
// the keep-alive stream running and no FIFO running over or dry.
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/device_settings.h"

#include "kernel/device/kx_device.h"

#include "kxsim/world.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/client_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\MERAVON_KZX8_USB";
constexpr uint32_t kBuffer = 256;
constexpr uint32_t kLeadBuffers = 4; // 23 ms at 44.1 kHz

// The host's output lead in buffers: the same time at every rate.
uint32_t leadBuffers(uint32_t rate)
{
    return std::max(kLeadBuffers, (rate * 23 / 1000 + kBuffer - 1) / kBuffer);
}

// Right-aligned 24-bit, different on each channel and frame of the client's ring.
int32_t clientSample(uint32_t position, uint32_t channel)
{
    uint32_t x = (position + 1) * 2654435761u ^ (channel + 1) * 40503u;
    x ^= x >> 13;
    return static_cast<int32_t>(x << 8) >> 8;
}

int32_t leftAligned(int32_t sample)
{
    return static_cast<int32_t>(static_cast<uint32_t>(sample) << 8);
}

struct BulkCase {
    const char* row;
    const char* hardwareId;
    uint32_t rate;
    uint32_t inChannels;
    uint32_t outChannels;
    double ppm; // the device's clock against the bus's
};

// A host that takes one buffer of input whenever one is waiting and writes one buffer of output
// for it, kLeadBuffers ahead of its input, as a double-buffered host does.
struct Client {
    AudioSMClient* block;
    uint32_t channels; // of the client's output ring, as the kernel set it up
    uint32_t inputs;   // of the input ring
    std::vector<int32_t> received;
    bool silent = false;

    void writeBuffer()
    {
        uint32_t at = block->mRing.mWritePosition;
        for (uint32_t f = 0; f < kBuffer; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                block->mRing.mSamples[((at + f) % block->mRing.mMaxFrames) * channels + c] =
                    silent ? 0 : clientSample(at + f, c);
        block->mRing.mWritePosition = at + kBuffer;
    }

    void serve(const AudioSM& input)
    {
        uint32_t position = static_cast<uint32_t>(block->rtsFramePosIn);
        while (input.framesAvailable(position) >= int32_t(kBuffer)) {
            for (uint32_t f = 0; f < kBuffer; ++f)
                for (uint32_t c = 0; c < inputs; ++c)
                    received.push_back(
                        input.mSamples[((position + f) % input.mMaxFrames) * inputs + c]);
            position += kBuffer;
            block->rtsFramePosIn = static_cast<int32_t>(position);
            writeBuffer();
        }
    }
};

// From settle frames after the client's signal first arrived on, every frame is the next one of
// the client's signal.
template <typename SampleAt>
void expectContiguous(size_t frames, uint32_t channels, size_t settle, SampleAt sampleAt,
                      const char* what)
{
    size_t first = 0;
    while (first < frames && sampleAt(first, 0) == 0)
        ++first;
    size_t start = first + settle;
    std::optional<uint32_t> position;
    for (uint32_t p = 0; start < frames && p < 1u << 22; ++p) {
        if (sampleAt(start, 0) == leftAligned(clientSample(p, 0)) &&
            sampleAt(start, 1) == leftAligned(clientSample(p, 1))) {
            position = p;
            break;
        }
    }
    ASSERT_TRUE(position) << what << ": the client's signal is not there";
    ASSERT_GT(frames - start, 40000u) << what;
    for (size_t f = start; f < frames; ++f, ++*position)
        for (uint32_t c = 0; c < channels; ++c)
            ASSERT_EQ(sampleAt(f, c), leftAligned(clientSample(*position, c)))
                << what << ": frame " << f << " channel " << c;
}

// An open "\\IO_ASIO" handle with its block attached and its attach flag set.
struct Attached {
    HANDLE handle = nullptr;
    AudioSMClient* block = nullptr;
};

Attached attachClient(kxsim::Process& process, const std::string& interface)
{
    Attached client;
    client.handle = process.open(interface + "\\IO_ASIO");
    EXPECT_NE(client.handle, nullptr);
    client.block = testsupport::attachOutputBlock(process, client.handle, kBuffer);
    EXPECT_NE(client.block, nullptr);
    client.block->mAttached = 1;
    return client;
}

// The driver on the bus with one bulk-streaming model plugged in and started, and a client
// process. The interface path is empty unless exactly one device interface came up.
struct BulkRig {
    kxsim::Driver driver;
    kxsim::usb::Bus bus;
    kxsim::usb::Port& port;
    kxsim::Process process;
    std::string interface;
    KxKernelDevice* kernelDevice = nullptr;

    BulkRig(kxsim::World& world, const char* hardwareId, const char* row, double ppm = 0)
        : driver(world.startDriver("mekzx8_usb", DriverEntry, kServiceKey)),
          bus((world.pnp().bindDriver(hardwareId, driver), world)), port(bus.plug(row)),
          process(world.createProcess())
    {
        port.device().clock().setPpm(ppm);
        world.runFor(300);
        std::vector<std::string> interfaces = world.deviceInterfaces(kxDeviceInterfaceGuid<GUID>());
        if (interfaces.size() == 1)
            interface = interfaces[0];
        kernelDevice = KxKernelDevice::fromDeviceObject(world.pnp().top(port.node()));
    }

    const AudioSM& input() const { return kernelDevice->driverSM()->inputRing(); }
};

class BulkStreaming : public ::testing::TestWithParam<BulkCase> {
protected:
    kxsim::World world{5};
};

TEST_P(BulkStreaming, ClientAudioPlaysAndLoopsBackBitExact)
{
    const BulkCase& c = GetParam();
    BulkRig rig(world, c.hardwareId, c.row, c.ppm);
    ASSERT_FALSE(rig.interface.empty());
    HANDLE handle = rig.process.open(rig.interface + "\\IO_ASIO");
    ASSERT_NE(handle, nullptr);
    auto* format = static_cast<StreamFormat*>(rig.process.allocate(sizeof(StreamFormat)));
    *format = StreamFormat{c.rate, c.inChannels, c.outChannels, 24, 24, 0};
    ASSERT_EQ(rig.process.deviceIoControl(handle, KXIOCTL_SET_STREAM_FORMAT, nullptr, 0, format,
                                          sizeof(*format)),
              STATUS_SUCCESS);
    world.runFor(50);
    AudioSMClient* block = testsupport::attachOutputBlock(rig.process, handle, kBuffer);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->rtsFramePosIn, -1);
    block->mAttached = 1;
    kxsim::devices::BulkAudioEngine& engine = *rig.port.device().bulkAudio();
    engine.recordPlayback(true);

    ASSERT_TRUE(world.runUntil([&] { return block->rtsFramePosIn >= 0; }, 100));
    Client client{block, block->mRing.mChannelsPerFrame, rig.input().mChannelsPerFrame, {}, false};
    EXPECT_EQ(client.channels, c.outChannels);
    EXPECT_EQ(client.inputs, c.inChannels);
    EXPECT_EQ(engine.outChannels(), client.channels);
    EXPECT_EQ(rig.port.device().clock().rate(), c.rate);
    const uint32_t looped = std::min(client.channels, client.inputs);
    for (uint32_t b = 0; b < leadBuffers(c.rate); ++b)
        client.writeBuffer();
    const UCHAR midi[] = {0x90, 0x40, 0x7F, 0x80, 0x40, 0x00};
    const UCHAR control[] = {0x01};
    for (int ms = 0; ms < 1200; ++ms) {
        world.runFor(1);
        client.serve(rig.input());
        if (ms == 300) {
            rig.kernelDevice->device()->wz().writeMidiPort1(midi, sizeof(midi));
            rig.kernelDevice->device()->wz().writeControlBytes(control, sizeof(control));
        }
    }

    EXPECT_EQ(engine.underruns(), 0u);
    EXPECT_EQ(engine.overruns(), 0u);
    EXPECT_GT(engine.keepAlivePackets(), 8000u);
    // Every packet carries a control byte: the one the pipes' set-up leaves, then the queued one
    // with its marker bits. The MIDI bytes arrive in order, one per packet that may carry one.
    EXPECT_EQ(engine.badControlPackets(), 0u);
    EXPECT_EQ(engine.controlBytes(), (std::vector<uint8_t>{0xFF, 0x19}));
    EXPECT_EQ(engine.midiBytes(), std::vector<uint8_t>(midi, midi + sizeof(midi)));
    const auto& played = engine.played();
    // The first 100 ms of the attachment may lose frames; none after that.
    const size_t settle = c.rate / 10;
    expectContiguous(
        played.size(), client.channels, settle,
        [&](size_t f, uint32_t ch) { return played[f][ch]; }, "played");
    const auto& received = client.received;
    const uint32_t inputs = client.inputs;
    expectContiguous(
        received.size() / inputs, looped, settle,
        [&](size_t f, uint32_t ch) { return received[f * inputs + ch]; }, "received");

    // Unplugged while streaming, with the client still attached: once its handle is closed
    // nothing is left locked or allocated (the world's end-of-run checks).
    rig.bus.unplug(rig.port);
    world.runFor(100);
    EXPECT_EQ(rig.process.close(handle), STATUS_SUCCESS);
    world.runFor(100);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BulkStreaming,
    ::testing::Values(BulkCase{"bulk", "USB\\VID_0A4A&PID_FFDB", 44100, 8, 8, 0},
                      BulkCase{"bulk", "USB\\VID_0A4A&PID_FFDB", 96000, 8, 8, 200},
                      BulkCase{"bulk", "USB\\VID_0A4A&PID_FFDB", 48000, 8, 8, -200},
                      BulkCase{"bulk-wide", "USB\\VID_0A4A&PID_0003", 44100, 16, 8, 0},
                      BulkCase{"bulk-wide", "USB\\VID_0A4A&PID_0003", 96000, 32, 8, 0},
                      BulkCase{"q48", "USB\\VID_0A4A&PID_D064", 44100, 32, 32, 0},
                      BulkCase{"q48", "USB\\VID_0A4A&PID_D064", 96000, 16, 16, 0},
                      BulkCase{"q48", "USB\\VID_0A4A&PID_D064", 192000, 8, 8, 0}));

// A second client joins and plays silence, then detaches and closes, or closes at once, over and
// over while the first one streams: the first one's audio plays on without a lost, repeated or
// disturbed frame, and nothing that was freed is touched.
class ClientsRacingTheStream : public ::testing::TestWithParam<uint64_t> {
protected:
    kxsim::World world{GetParam()};
};

TEST_P(ClientsRacingTheStream, ASecondClientComingAndGoingLeavesTheFirstUndisturbed)
{
    BulkRig rig(world, "USB\\VID_0A4A&PID_FFDB", "bulk");
    ASSERT_FALSE(rig.interface.empty());
    Attached first = attachClient(rig.process, rig.interface);
    kxsim::devices::BulkAudioEngine& engine = *rig.port.device().bulkAudio();
    engine.recordPlayback(true);
    ASSERT_TRUE(world.runUntil([&] { return first.block->rtsFramePosIn >= 0; }, 100));
    Client client{first.block,
                  first.block->mRing.mChannelsPerFrame,
                  rig.input().mChannelsPerFrame,
                  {},
                  false};
    for (uint32_t b = 0; b < kLeadBuffers; ++b)
        client.writeBuffer();

    std::optional<Attached> second;
    std::optional<Client> silence;
    for (int ms = 0; ms < 1200; ++ms) {
        world.runFor(1);
        client.serve(rig.input());
        if (second && !silence && second->block->rtsFramePosIn >= 0) {
            silence = Client{second->block, client.channels, client.inputs, {}, true};
            for (uint32_t b = 0; b < kLeadBuffers; ++b)
                silence->writeBuffer();
        }
        if (silence)
            silence->serve(rig.input());
        if (ms % 37 == 5 && !second) {
            second = attachClient(rig.process, rig.interface);
            continue;
        }
        if (ms % 37 == 23 && second) {
            if (ms % 3 == 0) {
                KxStreamAttach* detach =
                    static_cast<KxStreamAttach*>(rig.process.allocate(sizeof(KxStreamAttach)));
                std::memset(detach, 0, sizeof(*detach));
                rig.process.deviceIoControl(second->handle, KXIOCTL_ATTACH_STREAM, nullptr, 0,
                                            detach, sizeof(*detach));
                rig.process.release(detach);
            }
            rig.process.close(second->handle);
            rig.process.release(second->block);
            second.reset();
            silence.reset();
        }
    }
    EXPECT_EQ(engine.underruns(), 0u);
    const auto& played = engine.played();
    expectContiguous(
        played.size(), client.channels, 4410, [&](size_t f, uint32_t ch) { return played[f][ch]; },
        "played");
    if (second)
        rig.process.close(second->handle);
    rig.process.close(first.handle);
    rig.bus.unplug(rig.port);
    world.runFor(100);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClientsRacingTheStream, ::testing::Values(1, 2, 3, 4));

// A bulk transfer that fails while the stream runs (its endpoint stalls): the completion declares
// the stream broken, the real-time thread hands it to the recovery, which stops the stream with
// nothing left in flight and tells the clients.
struct FailedTransferCase {
    uint8_t endpoint;
    const char* source;
};

class BulkFailure : public ::testing::TestWithParam<FailedTransferCase> {
protected:
    kxsim::World world{11};
};

TEST_P(BulkFailure, AFailedTransferBreaksTheStreamAndTheRecoveryStopsIt)
{
    BulkRig rig(world, "USB\\VID_0A4A&PID_FFDB", "bulk");
    ASSERT_FALSE(rig.interface.empty());
    Attached attached = attachClient(rig.process, rig.interface);
    ASSERT_TRUE(world.runUntil([&] { return attached.block->rtsFramePosIn >= 0; }, 100));
    Client client{attached.block,
                  attached.block->mRing.mChannelsPerFrame,
                  rig.input().mChannelsPerFrame,
                  {},
                  false};
    for (uint32_t b = 0; b < kLeadBuffers; ++b)
        client.writeBuffer();
    for (int ms = 0; ms < 600; ++ms) {
        world.runFor(1);
        client.serve(rig.input());
        if (ms == 200)
            rig.port.device().haltEndpoint(GetParam().endpoint);
    }
    EXPECT_TRUE(
        world.logContains(std::string("KxDevice::irqlOnStreamBroken from ") + GetParam().source));
    EXPECT_TRUE(world.logContains("EXIT m_cKernelDevice.dispatchHandleStreamBroken()"));
    EXPECT_FALSE(rig.kernelDevice->device()->isStreamingStarted());
    EXPECT_EQ(rig.port.pendingRequests(), 0u);
    uint32_t stopped = rig.input().loadWritePosition();
    world.runFor(50);
    EXPECT_EQ(rig.input().loadWritePosition(), stopped);
    EXPECT_EQ(rig.process.close(attached.handle), STATUS_SUCCESS);
    rig.bus.unplug(rig.port);
    world.runFor(100);
}

INSTANTIATE_TEST_SUITE_P(Directions, BulkFailure,
                         ::testing::Values(FailedTransferCase{0x86, "KxDevice::bulkInpEvent"},
                                           FailedTransferCase{0x02, "KxDevice::bulkOutEvent"}));

// A client that rewrites every word of its block header, its positions and its trigger count with
// pseudo-random values every millisecond while the stream runs: the driver keeps streaming for the
// well-behaved client beside it, and the hostile one is closed cleanly.
TEST(HostileClient, ScribblingOverItsBlockLeavesTheDriverAndTheOtherClientRunning)
{
    kxsim::World world{9};
    BulkRig rig(world, "USB\\VID_0A4A&PID_FFDB", "bulk");
    ASSERT_FALSE(rig.interface.empty());
    Attached good = attachClient(rig.process, rig.interface);
    Attached hostile = attachClient(rig.process, rig.interface);
    ASSERT_TRUE(world.runUntil([&] { return good.block->rtsFramePosIn >= 0; }, 100));
    Client client{
        good.block, good.block->mRing.mChannelsPerFrame, rig.input().mChannelsPerFrame, {}, false};
    for (uint32_t b = 0; b < kLeadBuffers; ++b)
        client.writeBuffer();

    uint64_t x = 0x243F6A8885A308D3ull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<uint32_t>(x);
    };
    auto* header = reinterpret_cast<uint32_t*>(&hostile.block->mRing.mChannelsPerFrame);
    const size_t headerWords =
        (sizeof(AudioSMClient) - offsetof(AudioSMClient, mRing.mChannelsPerFrame)) / 4;
    for (int ms = 0; ms < 600; ++ms) {
        world.runFor(1);
        client.serve(rig.input());
        for (size_t w = 0; w < headerWords; ++w)
            header[w] = next();
        for (int i = 0; i < 64; ++i)
            hostile.block->mRing.mSamples[next() % kAudioSMSamples] = static_cast<int32_t>(next());
    }
    kxsim::devices::BulkAudioEngine& engine = *rig.port.device().bulkAudio();
    EXPECT_EQ(engine.underruns(), 0u);
    EXPECT_EQ(engine.overruns(), 0u);
    EXPECT_GT(client.received.size(), 0u);
    EXPECT_EQ(rig.process.close(hostile.handle), STATUS_SUCCESS);
    EXPECT_EQ(rig.process.close(good.handle), STATUS_SUCCESS);
    rig.bus.unplug(rig.port);
    world.runFor(100);
}

// A bulk transfer that the stack refuses as invalid (as it refuses one on a pipe handle it no
// longer knows) is a failed transfer: the stream breaks and the recovery stops it with nothing
// left in flight. Unlike an isochronous refusal it latches no hardware failure.
struct RefusedBulkCase {
    uint8_t endpoint;
    const char* source;
};

class BulkRefused : public ::testing::TestWithParam<RefusedBulkCase> {
protected:
    kxsim::World world{7};
};

TEST_P(BulkRefused, BreaksTheStreamAndTheRecoveryLeavesNothingInFlight)
{
    kxsim::Driver driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    world.pnp().bindDriver("USB\\VID_0A4A&PID_FFDB", driver);
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug("bulk");
    world.runFor(300);
    std::vector<std::string> interfaces = world.deviceInterfaces(kxDeviceInterfaceGuid<GUID>());
    ASSERT_EQ(interfaces.size(), 1u);
    KxKernelDevice* kernelDevice = KxKernelDevice::fromDeviceObject(world.pnp().top(port.node()));
    kxsim::Process process = world.createProcess();
    Attached attached = attachClient(process, interfaces[0]);
    Client client{attached.block,
                  attached.block->mRing.mChannelsPerFrame,
                  kernelDevice->driverSM()->inputRing().mChannelsPerFrame,
                  {},
                  false};
    ASSERT_TRUE(world.runUntil([&] { return attached.block->rtsFramePosIn >= 0; }, 100));
    for (int ms = 0; ms < 200; ++ms) {
        world.runFor(1);
        client.serve(kernelDevice->driverSM()->inputRing());
    }
    world.clearLog();
    port.refuseRequests(GetParam().endpoint, 1);
    world.runFor(300);
    EXPECT_EQ(port.refusedRequests(), 1u);
    EXPECT_TRUE(
        world.logContains(std::string("KxDevice::irqlOnStreamBroken from ") + GetParam().source));
    EXPECT_TRUE(world.logContains("EXIT m_cKernelDevice.dispatchHandleStreamBroken()"));
    EXPECT_FALSE(kernelDevice->device()->hasHardwareFailure());
    EXPECT_FALSE(kernelDevice->device()->isStreamingStarted());
    EXPECT_EQ(port.pendingRequests(), 0u);
    EXPECT_EQ(process.close(attached.handle), STATUS_SUCCESS);
    world.runFor(50);
}

INSTANTIATE_TEST_SUITE_P(Directions, BulkRefused,
                         ::testing::Values(RefusedBulkCase{0x86, "KxDevice::bulkInpEvent"},
                                           RefusedBulkCase{0x02, "KxDevice::bulkOutEvent"}),
                         [](const ::testing::TestParamInfo<RefusedBulkCase>& param) {
                             return param.param.endpoint & 0x80 ? "In" : "Out";
                         });

} // namespace
