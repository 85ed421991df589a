// MIDI from a render pin through the MIDI port driver, the kernel driver's MIDI child and the
// device, back to a capture pin, while audio streams. The device loops its MIDI OUT endpoint
// back to its MIDI IN endpoint every millisecond.
#include "kxsim/dmusic.h"
#include "shared/version.h"
#include "tests/kernel/frame/child_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr ULONG kRenderPin = 0;
constexpr ULONG kCapturePin = 4;
constexpr char kSubdevice[] = "MERAVON_KZX8_MIDI";

Bytes bigSysEx(size_t dataBytes)
{
    Bytes bytes{0xF0};
    for (size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(uint8_t(i % 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

class MidiEndToEnd : public ::testing::TestWithParam<uint64_t> {
protected:
    MidiEndToEnd() : rig(GetParam(), true, true)
    {
        rig.plug();
        rig.world.runFor(100);
        loop = rig.world.every(10'000, [this] { loopBack(); });
    }
    ~MidiEndToEnd() override
    {
        if (loop)
            rig.world.cancelTick(loop);
        if (rig.port)
            rig.bus.unplug(*rig.port);
        rig.world.runFor(50);
        rig.midiDriver.unload();
    }

    void loopBack()
    {
        kxsim::devices::Device& device = rig.port->device();
        kxsim::devices::PacketFifo& out = device.fifo(kRigMidiOut);
        Bytes bytes(out.size());
        out.pop(bytes);
        device.fifo(kRigMidiIn).push(bytes);
    }

    std::unique_ptr<kxsim::dmusic::Pin> open(ULONG pin, DMUS_STREAM_TYPE type)
    {
        auto opened = kxsim::dmusic::Pin::open(kSubdevice, pin, type);
        if (opened)
            opened->setState(KSSTATE_RUN);
        return opened;
    }
    // An audio client on the MME child keeps the stream running beside the MIDI.
    void startAudio()
    {
        mme.prepare(KX_INTERFACE_VERSION);
        ASSERT_EQ(sendInternal(rig.mmeChild(), KXMME_CONNECT, &mme.record, nullptr),
                  STATUS_SUCCESS);
        ASSERT_EQ(sendInternal(rig.mmeChild(), KXMME_ATTACH, nullptr, nullptr), STATUS_SUCCESS);
    }

    MmeTestClient mme;
    ChildRig rig;
    kxsim::World::TickId loop = 0;
};

TEST_P(MidiEndToEnd, NotesAndRealTimeInsideASysExComeBackInOrder)
{
    ASSERT_NE(rig.midiChild(), nullptr);
    ASSERT_TRUE(rig.kernel()->isMidiClientLinked());
    startAudio();
    auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    auto render = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(render, nullptr);
    render->write({0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF0, 0x01, 0xF8, 0x02, 0x03, 0xF7}, 3);
    rig.world.runFor(50);
    std::vector<Bytes> events;
    for (auto& event : capture->received())
        events.push_back(event.bytes);
    EXPECT_EQ(
        events,
        (std::vector<Bytes>{
            {0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}, {0xF8}, {0xF0, 0x01, 0x02}, {0x03, 0xF7}}));
    EXPECT_GT(mme.services, 0);
    render->close();
    capture->close();
}

// The model's FIFOs hold 4 KB and never refuse a packet, so the SysEx is handed over in parts
// that the loopback can carry; the drivers see one 100 KB message.
TEST_P(MidiEndToEnd, AHundredKilobyteSysExArrivesWhole)
{
    auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    auto render = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    Bytes sysex = bigSysEx(100 * 1024);
    constexpr size_t kPart = 1200;
    for (size_t at = 0; at < sysex.size(); at += kPart) {
        size_t end = std::min(sysex.size(), at + kPart);
        render->write(Bytes(sysex.begin() + at, sysex.begin() + end), 240);
        rig.world.runFor(40);
    }
    rig.world.runFor(200);
    EXPECT_EQ(rig.port->device().fifo(kRigMidiIn).bytesLost(), 0u);
    EXPECT_EQ(capture->receivedBytes(), sysex);
    EXPECT_EQ(render->eventsHeld(), 0u);
    render->close();
    capture->close();
}

// A restart of the device (unconfigure, configure) stops the transfers; MIDI flows again.
TEST_P(MidiEndToEnd, MidiFlowsAgainAfterTheDeviceIsConfiguredAgain)
{
    auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    auto render = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    {
        KeDispatchLock lock;
        lock.lock(rig.kernel(), "test");
        rig.kernel()->suspendMidiChild();
        rig.kernel()->unconfigureDevice();
        ASSERT_EQ(rig.kernel()->configureDevice(false), STATUS_SUCCESS);
        rig.kernel()->resumeMidiChild();
    }
    rig.world.runFor(1500);
    render->write({0x90, 0x3C, 0x64}, 3);
    rig.world.runFor(50);
    EXPECT_EQ(capture->receivedBytes(), (Bytes{0x90, 0x3C, 0x64}));
    render->close();
    capture->close();
}

TEST_P(MidiEndToEnd, UnplugInTheMiddleOfASysExLeavesNothingBehind)
{
    auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    auto render = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    render->write(bigSysEx(20000), 240);
    rig.world.runFor(40);
    rig.world.cancelTick(loop);
    loop = 0;
    rig.bus.unplug(*rig.port);
    rig.port = nullptr;
    rig.world.runFor(50);
    render->close();
    capture->close();
    // The World's end-of-run checks find nothing left in either driver.
}

INSTANTIATE_TEST_SUITE_P(Seeds, MidiEndToEnd, ::testing::Values(1, 2, 3));

} // namespace
