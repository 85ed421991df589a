// MIDI from a render pin through the MIDI port driver, the kernel driver's MIDI child and the
// device, back to a capture pin, while an audio client on the MME child streams. The device loops
// its MIDI OUT endpoint back to its MIDI IN endpoint and refuses what its loop cannot hold.
#include "kernel/device/kx_device.h"
#include "kxsim/dmusic.h"
#include "shared/version.h"
#include "tests/kernel/frame/child_rig.h"

#include <gtest/gtest.h>

#include <functional>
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

// Note on and off of every key on one channel, with running status after the first.
Bytes runningNotes(uint8_t channel, int count)
{
    Bytes bytes{uint8_t(0x90 | channel)};
    for (int i = 0; i < count; ++i)
        bytes.insert(bytes.end(), {uint8_t(i % 0x80), uint8_t(i % 2 ? 0 : 0x40)});
    return bytes;
}

// The same notes as three-byte messages, as they arrive.
Bytes expandedNotes(uint8_t channel, int count)
{
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        bytes.insert(bytes.end(),
                     {uint8_t(0x90 | channel), uint8_t(i % 0x80), uint8_t(i % 2 ? 0 : 0x40)});
    return bytes;
}

class MidiEndToEnd : public ::testing::TestWithParam<uint64_t> {
protected:
    MidiEndToEnd() : rig(GetParam(), true, true)
    {
        rig.plug();
        rig.world.runFor(100);
    }
    ~MidiEndToEnd() override
    {
        if (rig.port)
            rig.bus.unplug(*rig.port);
        rig.world.runFor(50);
        rig.midiDriver.unload();
    }

    std::unique_ptr<kxsim::dmusic::Pin> open(ULONG pin, DMUS_STREAM_TYPE type)
    {
        auto opened = kxsim::dmusic::Pin::open(kSubdevice, pin, type);
        if (opened)
            opened->setState(KSSTATE_RUN);
        return opened;
    }
    // True when the audio client was served while `run` ran.
    bool audioServedDuring(const std::function<void()>& run)
    {
        int before = mme.services;
        run();
        return mme.services > before;
    }

    MmeTestClient mme;
    ChildRig rig;
};

struct MessageCase {
    const char* name;
    Bytes written;
    size_t eventBytes;
    Bytes arrives;
    uint64_t runMs;
};

// The 100 KB SysEx goes down in one write, as one chain of events.
const MessageCase kMessages[] = {
    {"notes with running status",
     {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0x00},
     3,
     {0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0x90, 0x40, 0x00},
     50},
    {"real-time bytes inside a SysEx",
     {0xF0, 0x01, 0xF8, 0x02, 0xFE, 0x03, 0xF7},
     3,
     {0xF8, 0xF0, 0x01, 0x02, 0xFE, 0x03, 0xF7},
     50},
    {"a 100 KB SysEx", bigSysEx(100 * 1024), 240, bigSysEx(100 * 1024), 1500},
};

TEST_P(MidiEndToEnd, MessagesComeBackWholeAndInOrderWhileAudioStreams)
{
    ASSERT_TRUE(rig.kernel()->isMidiClientLinked());
    rig.streamAudio(mme);
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.name);
        auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
        auto render = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
        ASSERT_NE(capture, nullptr);
        ASSERT_NE(render, nullptr);
        render->write(c.written, c.eventBytes);
        EXPECT_TRUE(audioServedDuring([&] { rig.world.runFor(c.runMs); }));
        EXPECT_EQ(capture->receivedBytes(), c.arrives);
        EXPECT_EQ(render->eventsHeld(), 0u);
        render->close();
        capture->close();
    }
    EXPECT_GT(rig.port->device().midiLoopRefusals(), 0u)
        << "the SysEx filled the device's loop, which held the host back";
}

// Two render pins on the one cable, writing at the same time: on the capture pin each channel's
// notes are those of one stream, whole and in order.
TEST_P(MidiEndToEnd, TwoRenderStreamsAtOnceKeepEachStreamsMessagesWholeAndInOrder)
{
    rig.streamAudio(mme);
    auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    auto first = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    auto second = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    ASSERT_NE(second, nullptr);
    constexpr int kNotesPerWrite = 40;
    constexpr int kWrites = 10;
    for (int i = 0; i < kWrites; ++i) {
        first->write(runningNotes(0, kNotesPerWrite), 5);
        second->write(runningNotes(1, kNotesPerWrite), 7);
        rig.world.runFor(i % 3);
    }
    rig.world.runFor(300);
    Bytes channel[2];
    const auto& events = capture->received();
    for (const auto& event : events) {
        ASSERT_EQ(event.bytes.size(), 3u);
        Bytes& to = channel[event.bytes[0] & 0x0F];
        to.insert(to.end(), event.bytes.begin(), event.bytes.end());
    }
    for (uint8_t c = 0; c < 2; ++c) {
        Bytes expected;
        for (int i = 0; i < kWrites; ++i) {
            Bytes one = expandedNotes(c, kNotesPerWrite);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_EQ(channel[c], expected) << "stream " << int(c);
    }
    EXPECT_EQ(first->eventsHeld() + second->eventsHeld(), 0u);
    first->close();
    second->close();
    capture->close();
}

// What stops and starts the device's transfers under a running MIDI link.
struct Disruption {
    const char* name;
    std::function<void(ChildRig&, MmeTestClient&)> run;
    bool audioResumes;
};

const Disruption kDisruptions[] = {
    {"the audio client's format change",
     [](ChildRig& rig, MmeTestClient& mme) {
         mme.record.mFormat.Frequency = mme.record.mFormat.Frequency == 48000 ? 44100 : 48000;
         ASSERT_EQ(sendInternal(rig.mmeChild(), KXMME_SET_FORMAT, &mme.record, nullptr),
                   STATUS_SUCCESS);
         EXPECT_EQ(rig.kernel()->device()->currentFormat()->Frequency,
                   mme.record.mFormat.Frequency);
     },
     true},
    {"a broken stream",
     [](ChildRig& rig, MmeTestClient&) {
         KIRQL old;
         KeRaiseIrql(DISPATCH_LEVEL, &old);
         rig.kernel()->device()->irqlOnStreamBroken("test");
         KeLowerIrql(old);
         EXPECT_TRUE(rig.world.runUntil(
             [&] { return rig.kernel()->device()->threadBank().mStreamBrokenState == 0; }, 5000));
         EXPECT_TRUE(rig.world.logContains("KernelThreadBank::doHandleStreamBroken - processing"));
     },
     true},
    // Nothing starts the stream again after this one; the MIDI does not need it.
    {"a configuration made again",
     [](ChildRig& rig, MmeTestClient&) {
         KeDispatchLock lock;
         lock.lock(rig.kernel(), "test");
         rig.kernel()->suspendMidiChild();
         rig.kernel()->unconfigureDevice();
         ASSERT_EQ(rig.kernel()->configureDevice(false), STATUS_SUCCESS);
         rig.kernel()->resumeMidiChild();
     },
     false},
};

TEST_P(MidiEndToEnd, MidiFlowsAgainAfterTheDeviceStopsAndStarts)
{
    rig.streamAudio(mme);
    mme.resumeAnswer = 1;
    auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    auto render = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    Bytes expected;
    for (const Disruption& d : kDisruptions) {
        SCOPED_TRACE(d.name);
        d.run(rig, mme);
        // The MIDI port driver restarts its reads a second after the device is configured.
        rig.world.runFor(1500);
        render->write({0x90, 0x3C, 0x64}, 3);
        EXPECT_EQ(audioServedDuring([&] { rig.world.runFor(50); }), d.audioResumes);
        expected.insert(expected.end(), {0x90, 0x3C, 0x64});
        EXPECT_EQ(capture->receivedBytes(), expected);
    }
    render->close();
    capture->close();
}

TEST_P(MidiEndToEnd, UnplugInTheMiddleOfASysExLeavesNothingBehind)
{
    rig.streamAudio(mme);
    auto capture = open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    auto render = open(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    render->write(bigSysEx(20000), 240);
    rig.world.runFor(40);
    ASSERT_FALSE(capture->receivedBytes().empty());
    rig.bus.unplug(*rig.port);
    rig.port = nullptr;
    rig.world.runFor(50);
    EXPECT_EQ(render->eventsHeld(), 0u);
    render->close();
    capture->close();
    // The World's end-of-run checks find nothing left in either driver.
}

INSTANTIATE_TEST_SUITE_P(Seeds, MidiEndToEnd, ::testing::Values(1, 2, 3, 4));

} // namespace
