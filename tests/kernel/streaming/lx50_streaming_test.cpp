// The LX50 through the control interface while it streams. The gain matrix that user mode sets
// mixes the clients' audio on its way to the wire: the clients are summed unclipped, the matrix
// works in 64 bits and clips its result. A switch of the channel layout, announced in the
// device's MIDI stream or found by the switch poll, breaks the stream and tells the clients; once
// they attach again the stream carries the new layout with the converters made for it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kxsim/world.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/notifications.h"
#include "shared/property_request.h"
#include "sim/devices/model_rows.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/client_block.h"

namespace {

using kxsim::devices::generatedSample;

constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\MERAVON_KZX8_USB";
constexpr uint32_t kBuffer = 256;
constexpr uint32_t kLeadBuffers = 4;
constexpr uint32_t kChannels = 6; // the host side of every layout
using Signal = std::function<int32_t(uint32_t position, uint32_t channel)>;

int32_t leftAligned(int32_t sample)
{
    return static_cast<int32_t>(static_cast<uint32_t>(sample) << 8);
}

// A right-aligned 24-bit signal, different on each frame and channel.
int32_t varyingSignal(uint32_t position, uint32_t channel)
{
    return generatedSample(position + 7777, channel) >> 8;
}

// One host process on "\\IO_ASIO": it writes a buffer of its signal for every buffer of input
// waiting, a few buffers ahead, and keeps what it read when asked to.
struct Client {
    Client(kxsim::Process p, Signal s) : process(std::move(p)), signal(std::move(s)) {}

    kxsim::Process process;
    Signal signal;
    HANDLE handle = nullptr;
    AudioSMClient* block = nullptr;
    bool started = false;
    std::vector<int32_t> received;

    void attach(const std::string& interface)
    {
        if (handle)
            process.close(handle);
        started = false;
        handle = process.open(interface + "\\IO_ASIO");
        ASSERT_NE(handle, nullptr);
        block = testsupport::attachOutputBlock(process, handle, kBuffer);
        ASSERT_NE(block, nullptr);
        block->mAttached = 1;
    }

    void writeBuffer()
    {
        uint32_t at = block->mRing.mWritePosition;
        uint32_t channels = block->mRing.mChannelsPerFrame;
        for (uint32_t f = 0; f < kBuffer; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                block->mRing.mSamples[((at + f) % block->mRing.mMaxFrames) * channels + c] =
                    signal(at + f, c);
        block->mRing.mWritePosition = at + kBuffer;
    }

    void serve(const AudioSM& input, bool record)
    {
        if (!block || block->rtsFramePosIn < 0)
            return;
        if (!started) {
            started = true;
            for (uint32_t b = 0; b < kLeadBuffers; ++b)
                writeBuffer();
        }
        uint32_t position = static_cast<uint32_t>(block->rtsFramePosIn);
        while (input.framesAvailable(position) >= int32_t(kBuffer)) {
            for (uint32_t f = 0; record && f < kBuffer; ++f)
                for (uint32_t c = 0; c < input.mChannelsPerFrame; ++c)
                    received.push_back(input.mSamples[((position + f) % input.mMaxFrames) *
                                                          input.mChannelsPerFrame +
                                                      c]);
            position += kBuffer;
            block->rtsFramePosIn = static_cast<int32_t>(position);
            writeBuffer();
        }
    }
};

class Lx50Rig {
public:
    explicit Lx50Rig(const char* row)
    {
        world.pnp().bindDriver("USB\\VID_0644&PID_8041", driver);
        port = &bus.plug(row);
        world.runFor(300);
        interface = world.deviceInterfaces(kxDeviceInterfaceGuid<GUID>()).at(0);
        control = panelProcess.open(interface + "\\CONTROL");
        audio().recordPlayback(true);
    }

    ~Lx50Rig()
    {
        for (auto& client : clients)
            if (client->handle)
                client->process.close(client->handle);
        panelProcess.close(control);
        world.runFor(20);
        bus.unplug(*port);
        world.runFor(100);
    }

    Client& addClient(Signal signal)
    {
        auto client = std::make_unique<Client>(world.createProcess(), std::move(signal));
        clients.push_back(std::move(client));
        clients.back()->attach(interface);
        return *clients.back();
    }

    void run(int milliseconds, bool record = false)
    {
        for (int t = 0; t < milliseconds; ++t) {
            world.runFor(1);
            for (auto& client : clients)
                client->serve(input(), record);
        }
    }

    NTSTATUS obx(uint32_t command, const void* payload, size_t bytes)
    {
        auto* request = static_cast<OBXRequest*>(panelProcess.allocate(sizeof(OBXRequest)));
        std::memset(request, 0, sizeof(*request));
        request->mCommand = command;
        std::memcpy(request->mPayload, payload, bytes);
        NTSTATUS status = panelProcess.deviceIoControl(control, KXIOCTL_OBX_REQUEST, request,
                                                       sizeof(*request), request, sizeof(*request));
        panelProcess.release(request);
        return status;
    }

    // Row `output` of the matrix: {host channel, numerator, denominator}, the rest 0.
    struct Term {
        uint32_t host;
        int32_t numerator, denominator;
    };
    void setMatrixRow(uint32_t output, std::vector<Term> terms)
    {
        OBXMixerRowPayload row{output, {}};
        for (auto& entry : row.mRow)
            entry = {0, 1};
        for (const Term& term : terms)
            row.mRow[term.host] = {term.numerator, term.denominator};
        ASSERT_EQ(obx(OBX_SetMixerData, &row, sizeof(row)), STATUS_SUCCESS);
    }

    KxNotification notification()
    {
        auto* answer = static_cast<KxNotification*>(panelProcess.allocate(sizeof(KxNotification)));
        *answer = {};
        panelProcess.deviceIoControl(control, KXIOCTL_GET_NOTIFICATION, nullptr, 0, answer,
                                     sizeof(*answer));
        KxNotification copy = *answer;
        panelProcess.release(answer);
        return copy;
    }

    const AudioSM& input()
    {
        return KxKernelDevice::fromDeviceObject(world.pnp().top(port->node()))
            ->driverSM()
            ->inputRing();
    }
    kxsim::devices::AudioEngine& audio() { return *port->device().audio(); }
    kxsim::devices::SwitchPanel& switches() { return *port->device().panel(); }

    // Sample c of played frame f, left-aligned, in the wire format the device now streams.
    int32_t played(size_t f, uint32_t c)
    {
        uint32_t channels = audio().outFormat().channels;
        const uint8_t* b = &audio().played()[(f * channels + c) * 3];
        return static_cast<int32_t>(uint32_t{b[0]} << 8 | uint32_t{b[1]} << 16 |
                                    uint32_t{b[2]} << 24);
    }
    size_t playedFrames() { return audio().played().size() / (audio().outFormat().channels * 3); }

    kxsim::World world{17};
    kxsim::Driver driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port* port = nullptr;
    std::string interface;
    kxsim::Process panelProcess = world.createProcess("panel");
    HANDLE control = nullptr;
    std::vector<std::unique_ptr<Client>> clients;
};

// Channel `channel` of `frames` recorded frames is one unbroken run of expected(k + f) for some k
// within `within`: answers the frames that break it, or -1 when the run is not found.
long breaks(const std::function<int32_t(size_t, uint32_t)>& recorded, size_t frames,
            uint32_t channel, const std::function<int32_t(uint64_t, uint32_t)>& expected)
{
    constexpr uint64_t kWithin = 200000;
    bool silent = expected(0, channel) == 0 && expected(1, channel) == 0;
    uint64_t k = 0;
    while (k < (silent ? 1 : kWithin) && !(recorded(0, channel) == expected(k, channel) &&
                                           recorded(1, channel) == expected(k + 1, channel)))
        ++k;
    if (k == (silent ? 1 : kWithin))
        return -1;
    long broken = 0;
    for (size_t f = 0; f < frames; ++f)
        broken += recorded(f, channel) != expected(k + f, channel);
    return broken;
}

constexpr uint8_t kReleased = kxsim::devices::kLx50ButtonReleased;
constexpr uint8_t kStereo = kReleased | kxsim::devices::kLx50StereoMix;
constexpr uint8_t kSixOut = kReleased | kxsim::devices::kLx50SixOutputs;

TEST(Lx50Matrix, MixesTheClientsUnclippedSumAndClipsItsOwnResult)
{
    Lx50Rig rig("lx50-6out");
    // Half of host 0; host 1 as it is; host 2 at the largest gain; host 3 plus a third of host 4
    // (the negative term truncated towards zero); three sevenths of host 5; nothing.
    rig.setMatrixRow(0, {{0, 1, 2}});
    rig.setMatrixRow(1, {{1, 1, 1}});
    rig.setMatrixRow(2, {{2, 255, 1}});
    rig.setMatrixRow(3, {{3, 1, 1}, {4, 1, 3}});
    rig.setMatrixRow(4, {{5, 3, 7}});
    rig.setMatrixRow(5, {});
    static constexpr int32_t kFirst[kChannels] = {0x600000, -0x800000, 0x7FFFFF,
                                                  0x123456, -0x234567, 0x7FFFFF};
    static constexpr int32_t kSecond[kChannels] = {0x600000, -0x800000, 0x7FFFFF,
                                                   0x0FEDCB, -0x200000, 0x7FFFFF};
    rig.addClient([](uint32_t, uint32_t c) { return kFirst[c]; });
    rig.addClient([](uint32_t, uint32_t c) { return kSecond[c]; });
    rig.run(400);
    rig.audio().clearPlayed();
    rig.run(300);

    // 0xC00000 / 2 (clipping the sum first would give 0x3FFFFF); -0x1000000 saturates at the
    // most negative sample; 0xFFFFFE x 255 needs more than 32 bits and clips; 0x222221 +
    // (-0x434567 / 3 = -0x166C77) = 0xBB5AA; 3 x 0xFFFFFE / 7 = 0x6DB6DA.
    const int32_t expected[kChannels] = {0x60000000, INT32_MIN,  0x7FFFFF00,
                                         0x0BB5AA00, 0x6DB6DA00, 0};
    size_t frames = rig.playedFrames();
    ASSERT_GT(frames, 10000u);
    for (uint32_t c = 0; c < kChannels; ++c) {
        size_t wrong = 0;
        for (size_t f = 0; f < frames; ++f)
            wrong += rig.played(f, c) != expected[c];
        EXPECT_EQ(wrong, 0u) << "output " << c << " plays " << std::hex << rig.played(0, c);
    }
}

// The panel button and the input selector, as control events in the MIDI stream while the device
// streams: one press tells the clients once however long it is held, a selector value is
// announced with its value, and neither touches the stream.
TEST(Lx50ControlEvents, TheButtonAndTheSelectorReachTheClientsWithoutBreakingTheStream)
{
    constexpr uint8_t kSelectorLow = 102, kSelectorHigh = 103;
    Lx50Rig rig("lx50");
    rig.addClient(varyingSignal);
    rig.run(200);
    rig.notification();
    rig.switches().setSwitches(0x00, true); // pressed
    rig.run(20);
    EXPECT_EQ(rig.notification().mBits, KXNOTIFY_OPEN_CPL);
    rig.switches().setSwitches(0x00, true); // still held
    rig.switches().setSwitches(kReleased, true);
    rig.run(20);
    EXPECT_EQ(rig.notification().mBits, 0u);
    rig.switches().sendControl(kSelectorLow, 0x05);
    rig.switches().sendControl(kSelectorHigh, 0x01);
    rig.run(20);
    KxNotification selector = rig.notification();
    EXPECT_EQ(selector.mBits, KXNOTIFY_SETTINGS_CHANGED);
    EXPECT_EQ(selector.mValue, 0x0105u);
    EXPECT_TRUE(rig.world.logContains("open cpl armed"));
    EXPECT_FALSE(rig.world.logContains("irqlOnStreamBroken"));
    uint32_t before = rig.input().loadWritePosition();
    rig.run(50);
    EXPECT_GT(rig.input().loadWritePosition() - before, 2000u);
}

// One layout switch: the device starts in `from`, the user moves the switches to `to`, and the
// driver learns it from the MIDI stream or by its poll (a clock-source change polls), while it
// streams or before any stream.
struct SwitchCase {
    const char* from;
    uint8_t to;
    bool announced;
    bool streaming;
    uint32_t wireOut, wireIn;
    std::vector<std::string> lines; // the configuration's choice for the new layout
};

class Lx50LayoutSwitch : public testing::TestWithParam<SwitchCase> {};

const std::vector<std::string> kToStereo = {
    "...mLx5xData.isStereoMixMode()", "ISO OUT ENCODER PROD_DOVA_LX50 ",
    "...2 channel out mode - use mapping converter", "set mIsoInDecoder for PROD_DOVA_LX50 "};
const std::vector<std::string> kToSixOut = {
    "...mLx5xData.is6ChannelOutMode()", "ISO OUT ENCODER PROD_DOVA_LX50 ",
    "...6 channel out mode - use default converter", "set mIsoInDecoder for PROD_DOVA_LX50 ",
    "...4 channel in mode - use default converter"};
const std::vector<std::string> kToFourOut = {
    "...mLx5xData 4 ChannelOutMode", "ISO OUT ENCODER PROD_DOVA_LX50 ",
    "...4 channel out mode - use mapping converter", "set mIsoInDecoder for PROD_DOVA_LX50 ",
    "...6 channel in mode - default converter"};

std::string hexByte(uint8_t byte)
{
    char text[3];
    std::snprintf(text, sizeof(text), "%02X", byte);
    return text;
}

TEST_P(Lx50LayoutSwitch, BreaksTheStreamAndTheNextStreamCarriesTheNewLayout)
{
    const SwitchCase& c = GetParam();
    Lx50Rig rig(c.from);
    Client* client = nullptr;
    if (c.streaming) {
        client = &rig.addClient(varyingSignal);
        rig.run(200);
    }
    rig.notification();
    rig.world.clearLog();
    rig.switches().setSwitches(c.to, c.announced);
    // One of the two changes of the clock source polls the switches.
    for (uint32_t source : {1u, 0u}) {
        if (!c.announced) {
            ASSERT_EQ(rig.obx(OBX_SetClockSource, &source, sizeof(source)), STATUS_SUCCESS);
        }
    }
    if (c.streaming) {
        ASSERT_TRUE(rig.world.runUntil(
            [&] {
                return rig.world.logContains("EXIT m_cKernelDevice.dispatchHandleStreamBroken()");
            },
            3000));
    }
    EXPECT_TRUE(rig.world.logContains("Switches changed to:" + hexByte(c.to)));
    EXPECT_EQ(rig.world.logContains("KxDevice::irqlOnStreamBroken from LX50 SWITCHES"),
              c.streaming);
    EXPECT_FALSE(rig.world.logContains("irqlOnStreamBroken from KxDevice::rtsIsocInput"))
        << "the stream ran on with the old layout's converters";
    for (const std::string& line : c.lines)
        EXPECT_TRUE(rig.world.logContains(line)) << line;
    uint32_t bits = rig.notification().mBits;
    EXPECT_EQ(bits & KXNOTIFY_SWITCHES_CHANGED, KXNOTIFY_SWITCHES_CHANGED);
    EXPECT_EQ(bits & KXNOTIFY_STREAM_BROKEN, c.streaming ? KXNOTIFY_STREAM_BROKEN : 0);
    EXPECT_EQ(rig.switches().layout(),
              (kxsim::devices::WireLayout{uint8_t(c.wireOut), uint8_t(c.wireIn)}));

    // The client attaches again, as a host does after a broken stream, or for the first time.
    if (client) {
        ASSERT_NO_FATAL_FAILURE(client->attach(rig.interface));
    } else {
        client = &rig.addClient(varyingSignal);
    }
    rig.run(200);
    rig.audio().clearPlayed();
    rig.run(500, true);
    size_t frames = rig.playedFrames();
    ASSERT_GT(frames, 15000u);
    auto sent = [](uint64_t k, uint32_t ch) {
        return leftAligned(varyingSignal(static_cast<uint32_t>(k), ch));
    };
    auto played = [&](size_t f, uint32_t ch) { return rig.played(f, ch); };
    for (uint32_t ch = 0; ch < c.wireOut; ++ch)
        EXPECT_EQ(breaks(played, frames, ch, sent), 0) << "output " << ch;
    // Inputs 3 and 4 carry the digital input, silenced without a signal; the inputs beyond the
    // wire's are silent; an input with no output of its number carries the device's own signal.
    size_t received = client->received.size() / kChannels;
    ASSERT_GT(received, 15000u);
    auto in = [&](size_t f, uint32_t ch) { return client->received[f * kChannels + ch]; };
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        std::function<int32_t(uint64_t, uint32_t)> expected = sent;
        if (ch == 2 || ch == 3 || ch >= c.wireIn)
            expected = [](uint64_t, uint32_t) { return 0; };
        else if (ch >= c.wireOut)
            expected = [](uint64_t k, uint32_t x) {
                return static_cast<int32_t>(generatedSample(k, x) & 0xFFFFFF00);
            };
        EXPECT_EQ(breaks(in, received, ch, expected), 0) << "input " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Lx50LayoutSwitch,
    testing::Values(SwitchCase{"lx50", kStereo, true, true, 2, 2, kToStereo},
                    SwitchCase{"lx50-stereo", kSixOut, true, true, 6, 4, kToSixOut},
                    SwitchCase{"lx50-6out", kReleased, true, true, 4, 6, kToFourOut},
                    SwitchCase{"lx50", kSixOut, false, true, 6, 4, kToSixOut},
                    SwitchCase{"lx50-6out", kStereo, false, true, 2, 2, kToStereo},
                    SwitchCase{"lx50-stereo", kReleased, false, false, 4, 6, kToFourOut}),
    [](const testing::TestParamInfo<SwitchCase>& param) {
        std::string from = param.param.from;
        from = from == "lx50" ? "FourOut" : from == "lx50-6out" ? "SixOut" : "Stereo";
        return from + "To" + hexByte(param.param.to) +
               (param.param.announced ? "FromTheMidiStream" : "ByThePoll") +
               (param.param.streaming ? "" : "BeforeAnyStream");
    });

} // namespace
