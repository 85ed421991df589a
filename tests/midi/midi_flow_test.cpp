// MIDI through the driver: render pins to the device's OUT endpoint, the device's IN endpoint to
// capture pins, and the link with the MIDI child.
#include "tests/midi/midi_rig.h"

#include <algorithm>

namespace {

using Bytes = std::vector<uint8_t>;

// Constructing the rig does all the work: the child arrives, the bound driver is started on it,
// and the checks only read the result.
TEST(MidiFlow, StartLinksToTheChildAndRegistersTheSubdevice)
{
    MidiRig rig;
    EXPECT_EQ(rig.world.pnp().state(rig.device), kxsim::DeviceState::Started);
    EXPECT_TRUE(
        rig.world.logContains("*** DriverEntry (MIDI) v2.9.53.0 built:Jan 10 2013 - 17:02:55"));
    EXPECT_TRUE(rig.child.linked());
    EXPECT_EQ(rig.child.calls(KXMIDI_CALL_ATTACH), 1u);
    // The child has one IN and one OUT pipe, and the start is expected to make two pipe queries in
    // all.
    EXPECT_EQ(rig.child.calls(KXMIDI_CALL_GET_PIPE_INFO), 2u);
    EXPECT_EQ(kxsim::dmusic::subdevices(), std::vector<std::string>{kSubdevice});
}

TEST(MidiFlow, TheFilterHasFivePinsAndTwoSynthesizers)
{
    MidiRig rig;
    const PCFILTER_DESCRIPTOR* filter = kxsim::dmusic::filter(kSubdevice);
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->PinCount, 5u);
    // One expected pin. The instances value is compared with both the global and the per-filter
    // limit, so the two must stay equal for a pin.
    struct PinRow {
        ULONG instances;
        ULONG ranges;
        KSPIN_DATAFLOW flow;
        KSPIN_COMMUNICATION communication;
        bool named;
    };
    // The row index is the pin id, so the order matters: 0 and 1 are the render pins of midi_rig.h
    // and 4 is the capture pin. Pins 2 and 3 allow no instances and have no communication, so no
    // stream can be opened on them.
    const PinRow rows[] = {
        {16, 1, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, true},
        {16, 1, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, true},
        {0, 1, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, false},
        {0, 1, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, false},
        {16, 2, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, true},
    };
    for (ULONG i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const PCPIN_DESCRIPTOR& pin = filter->Pins[i];
        EXPECT_EQ(pin.MaxGlobalInstanceCount, rows[i].instances);
        EXPECT_EQ(pin.MaxFilterInstanceCount, rows[i].instances);
        EXPECT_EQ(pin.KsPinDescriptor.DataRangesCount, rows[i].ranges);
        EXPECT_EQ(pin.KsPinDescriptor.DataFlow, rows[i].flow);
        EXPECT_EQ(pin.KsPinDescriptor.Communication, rows[i].communication);
        EXPECT_EQ(pin.KsPinDescriptor.Name != nullptr, rows[i].named);
        // Only the first data range of each pin is measured, although the capture pin has two.
        // Pins 2 and 3, which take no streams, have the shorter range.
        EXPECT_EQ(pin.KsPinDescriptor.DataRanges[0]->FormatSize, i == 2 || i == 3 ? 64u : 96u);
    }
    EXPECT_EQ(filter->NodeCount, 2u);
    EXPECT_EQ(filter->Nodes[0].AutomationTable->PropertyCount, 4u);
    EXPECT_EQ(filter->ConnectionCount, 5u);
    EXPECT_EQ(filter->CategoryCount, 3u);
}

TEST(MidiFlow, TheMiniportRefusesWhatItDoesNotOffer)
{
    MidiRig rig;
    IMiniportDMus* miniport = kxsim::dmusic::miniport(kSubdevice);
    // The pointer starts out non-null on purpose: the later null check then proves that the
    // refused query cleared it, not that it was null all along.
    void* answer = miniport;
    EXPECT_EQ(miniport->QueryInterface(IID_IMXF, &answer), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(answer, nullptr);
    NTSTATUS status = STATUS_SUCCESS;
    // Pin 0 exists and has free instances, so it is the stream type that gets refused here. The
    // caller sees both a null pin and the status.
    EXPECT_EQ(kxsim::dmusic::Pin::open(kSubdevice, 0, DMUS_STREAM_WAVE_SINK, &status), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
}

TEST(MidiFlow, SixteenStreamsOfADirectionExistAtOnce)
{
    MidiRig rig;
    // The vector keeps the pins alive together, since a pin that went out of scope would give its
    // place back. They are opened in the stop state because only their existence counts here.
    std::vector<std::unique_ptr<kxsim::dmusic::Pin>> pins;
    for (int i = 0; i < 16; ++i)
        pins.push_back(rig.open(kCapturePin, DMUS_STREAM_MIDI_CAPTURE, KSSTATE_STOP));
    ASSERT_TRUE(std::all_of(pins.begin(), pins.end(), [](auto& pin) { return pin != nullptr; }));
    NTSTATUS status = STATUS_SUCCESS;
    // This is the seventeenth capture stream, one more than the pin's limit of 16.
    EXPECT_EQ(kxsim::dmusic::Pin::open(kSubdevice, kCapturePin, DMUS_STREAM_MIDI_CAPTURE, &status),
              nullptr);
    EXPECT_EQ(status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_NE(rig.render(), nullptr); // the render side counts apart
    // Destroying one pin brings the count from 16 to 15, so the next open must succeed. A stream
    // that kept its place after closing would make it fail.
    pins.pop_back();
    EXPECT_NE(rig.capture(), nullptr);
}

TEST(MidiFlow, NotesReachTheDeviceAsPackets)
{
    MidiRig rig;
    auto render = rig.render();
    // Seven bytes make three packets: 90 3C 64 is whole, 3E 64 borrows the status 90, and C5 10 is
    // a two-byte message whose packet is filled up with a zero.
    render->write({0x90, 0x3C, 0x64, 0x3E, 0x64, 0xC5, 0x10});
    rig.world.runFor(10);
    EXPECT_EQ(rig.child.outBytes(),
              (Bytes{0x09, 0x90, 0x3C, 0x64, 0x09, 0x90, 0x3E, 0x64, 0x0C, 0xC5, 0x10, 0x00}));
    // A count of zero means the driver has given back each event it took from the stream, not just
    // copied the bytes out.
    EXPECT_EQ(render->eventsHeld(), 0u);
}

TEST(MidiFlow, TheDevicesPacketsReachTheCapturePin)
{
    MidiRig rig;
    auto capture = rig.capture();
    // Five packets become four events. The last three carry one byte each: C0 alone completes
    // nothing, 05 completes C0 05, and 06 completes C0 06 with the remembered status.
    rig.child.sendIn({0x09, 0x90, 0x3C, 0x64, 0x08, 0x80, 0x3C, 0x00, 0x0F, 0xC0,
                      0,    0,    0x0F, 0x05, 0,    0,    0x0F, 0x06, 0,    0});
    rig.world.runFor(10);
    const auto& events = capture->received();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(events[1].bytes, (Bytes{0x80, 0x3C, 0x00}));
    EXPECT_EQ(events[2].bytes, (Bytes{0xC0, 0x05})); // running status over single bytes
    EXPECT_EQ(events[3].bytes, (Bytes{0xC0, 0x06}));
    EXPECT_EQ(events[0].channelGroup, 0);
}

TEST(MidiFlow, PacketsGoToTheCapturePinsOfTheirCable)
{
    MidiRig rig;
    auto capture = rig.capture();
    // Cable 5's packets have no stream; cable 0's arrive around them.
    rig.child.sendIn({0x09, 0x91, 0x3C, 0x64, 0x09, 0x91, 0x3D, 0x64, 0x59, 0x92, 0x3C, 0x64, 0x09,
                      0x91, 0x3E, 0x64});
    rig.world.runFor(10);
    // The upper half of a packet's first byte is the cable, so 0x59 is a note on cable 5 and 0x09
    // one on cable 0. Three of the four notes remain, in the order sent; the foreign one must
    // neither show up nor disturb its neighbours.
    Bytes expected{0x91, 0x3C, 0x64, 0x91, 0x3D, 0x64, 0x91, 0x3E, 0x64};
    EXPECT_EQ(capture->receivedBytes(), expected);
    EXPECT_EQ(capture->received()[0].channelGroup, 1);
}

// Running status, a clock inside a SysEx, and a SysEx as single bytes, out and back.
TEST(MidiFlow, MidiComesBackWholeThroughTheLoopback)
{
    // Each seed gives the World another schedule, and the result must be the same under all three.
    for (uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        MidiRig rig(seed);
        auto capture = rig.capture();
        auto render = rig.render();
        render->write({0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF0, 0x01, 0xF8, 0x02, 0x03, 0xF7}, 3);
        rig.world.runFor(20);
        std::vector<Bytes> events;
        for (auto& event : capture->received())
            events.push_back(event.bytes);
        // The clock overtakes the SysEx that it was written into. When F8 comes, only F0 01 has
        // been gathered, which does not fill a packet yet, so F8 leaves first and F0 01 02 follows
        // once 02 is there. On the way back each packet becomes one event, which is why the SysEx
        // arrives in two parts.
        EXPECT_EQ(
            events,
            (std::vector<Bytes>{
                {0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}, {0xF8}, {0xF0, 0x01, 0x02}, {0x03, 0xF7}}));
    }
}

// Returns dataBytes + 2 bytes, framed by F0 and F7. The data runs from 0 to 0x7E and starts over,
// so no data byte has the top bit set and can pass for a status. The period of 127 is no multiple
// of three, so a lost packet of three bytes shows up as a break in the sequence.
Bytes bigSysEx(size_t dataBytes)
{
    Bytes bytes{0xF0};
    for (size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(uint8_t(i % 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

TEST(MidiFlow, AHundredKilobyteSysExArrivesWhole)
{
    MidiRig rig(7);
    auto capture = rig.capture();
    auto render = rig.render();
    // The message is 102,402 bytes long, which makes 34,134 packets or 136,536 bytes on the OUT
    // endpoint, so it has to be spread over many transfers.
    Bytes sysex = bigSysEx(100 * 1024);
    render->write(sysex, 240);
    rig.world.runFor(3000);
    EXPECT_EQ(capture->receivedBytes(), sysex);
    EXPECT_EQ(render->eventsHeld(), 0u);
}

TEST(MidiFlow, PackageEventsAreRenderedInOrder)
{
    MidiRig rig;
    auto render = rig.render();
    render->writePackage({0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}, 2);
    rig.world.runFor(10);
    // Each message becomes one packet in the order of the package, although the bytes are handed
    // over together.
    EXPECT_EQ(rig.child.outBytes(), (Bytes{0x09, 0x90, 0x3C, 0x64, 0x08, 0x80, 0x3C, 0x00}));
    EXPECT_EQ(render->eventsHeld(), 0u);
}

TEST(MidiFlow, TheFirstRunningStreamStartsThreeInTransfers)
{
    MidiRig rig;
    EXPECT_EQ(rig.child.pendingIn(), 0u);
    auto first = rig.capture();
    // The helper opens the pin in the run state, and it is that state that sends the three
    // transfers out. The render stream that follows is the second running one and adds none.
    EXPECT_EQ(rig.child.pendingIn(), 3u);
    auto second = rig.render();
    EXPECT_EQ(rig.child.pendingIn(), 3u);
}

TEST(MidiFlow, AFailedInTransferIsNotSubmittedAgain)
{
    MidiRig rig;
    auto capture = rig.capture();
    // Of the three waiting transfers one fails and stays away, which leaves two. Those two still
    // deliver the note sent below and are submitted again afterwards, so the count holds at two.
    rig.child.failNextIn(STATUS_UNSUCCESSFUL);
    rig.world.runFor(5);
    EXPECT_EQ(rig.child.pendingIn(), 2u);
    rig.child.sendIn({0x09, 0x90, 0x3C, 0x64});
    rig.world.runFor(5);
    EXPECT_EQ(capture->receivedBytes(), (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(rig.child.pendingIn(), 2u);
}

TEST(MidiFlow, MidiFlowsAgainAfterTheDeviceIsConfiguredAgain)
{
    MidiRig rig;
    auto capture = rig.capture();
    auto render = rig.render();
    rig.child.unconfigure();
    EXPECT_EQ(rig.child.pendingIn(), 0u); // cancelled
    // The stream is still running while the device is unconfigured, so the write is accepted and
    // has to be kept until there is a pipe again.
    render->write({0x90, 0x3C, 0x64});
    rig.world.runFor(10);
    EXPECT_TRUE(rig.child.outBytes().empty());
    rig.child.configure();
    rig.world.runFor(500);
    EXPECT_EQ(rig.child.outBytes(), (Bytes{0x09, 0x90, 0x3C, 0x64})); // queued while away
    EXPECT_EQ(rig.child.pendingIn(), 0u); // the IN transfers come back a second later
    // Together with the 500 ms above this makes 1,100 ms, just past the second after which the
    // transfers return. The note was looped back while no IN transfer was waiting, so the capture
    // stream can only get it now.
    rig.world.runFor(600);
    EXPECT_EQ(rig.child.pendingIn(), 3u);
    EXPECT_EQ(capture->receivedBytes(), (Bytes{0x90, 0x3C, 0x64}));
}

TEST(MidiFlow, APausedStreamGivesItsWaitingEventsBack)
{
    MidiRig rig;
    auto render = rig.render();
    // With the transfers held, nothing drains the queue, so the events cannot leave by being sent.
    rig.child.holdTransfers(true);
    rig.child.setLoopback(false);
    // More than one cable queue holds, so events wait in the stream.
    render->write(bigSysEx(40000), 240);
    rig.world.runFor(10);
    EXPECT_GT(render->eventsHeld(), 0u);
    render->setState(KSSTATE_PAUSE);
    // No simulated time passes between the pause and this check, so the events must be back by the
    // time the state change returns.
    EXPECT_EQ(render->eventsHeld(), 0u);
    rig.child.holdTransfers(false);
}

TEST(MidiFlow, UnplugInTheMiddleOfASysExLeavesNothingBehind)
{
    MidiRig rig(3);
    auto capture = rig.capture();
    auto render = rig.render();
    render->write(bigSysEx(20000), 240);
    rig.world.runFor(40);
    // Makes sure that the message was already under way when the device goes; otherwise the test
    // would only cover an idle removal.
    EXPECT_FALSE(rig.child.outBytes().empty());
    rig.world.pnp().surpriseRemove(rig.device);
    EXPECT_FALSE(rig.child.linked());
    // The streams outlive their device here: they are closed after the removal, and closing must
    // still work then.
    render->close();
    capture->close();
    // The rig's end and the World's checks find nothing left.
}

// The rig is not used because its constructor starts the device at once, and the refusal has to be
// set before the device arrives. The start itself still succeeds; only the link is absent, and
// removal and unload must cope with that.
TEST(MidiFlow, ARefusedLinkLeavesNothingBehind)
{
    kxsim::World world;
    FakeMidiChild child(world);
    child.refuseLink(STATUS_UNSUCCESSFUL);
    kxsim::Driver midi = world.loadDriver("mekzx8_midi");
    world.pnp().bindDriver(FakeMidiChild::kHardwareId, midi);
    auto device = world.pnp().deviceArrived(child.pdo());
    EXPECT_EQ(world.pnp().state(device), kxsim::DeviceState::Started);
    EXPECT_FALSE(child.linked());
    world.pnp().remove(device);
    midi.unload();
    EXPECT_TRUE(world.logContains("*** DriverUnload(MIDI) v2.9.53.0 built:Jan 10 2013 - 17:02:55"));
}

} // namespace

namespace {

// Whichever allocation of the start fails, the device starts or fails cleanly and its removal
// and the unload leave nothing behind (the World's checks look).
TEST(MidiFlow, AFailedAllocationAtStartLeavesNothingBehind)
{
    // Each round builds a new World and lets another allocation fail, so the failure moves step by
    // step through the start.
    for (unsigned failing = 1; failing <= 60; ++failing) {
        SCOPED_TRACE(failing);
        kxsim::World world;
        FakeMidiChild child(world);
        kxsim::Driver midi = world.loadDriver("mekzx8_midi");
        world.pnp().bindDriver(FakeMidiChild::kHardwareId, midi);
        world.failAllocation(failing);
        auto device = world.pnp().deviceArrived(child.pdo());
        world.failAllocation(0); // a failure not met by the start is not left for later
        // There are three outcomes to handle: the start failed, it succeeded without a subdevice,
        // or it succeeded with one. Only the last can open a stream, and even that may give null.
        // The unload runs in all three.
        if (world.pnp().state(device) == kxsim::DeviceState::Started) {
            auto render =
                kxsim::dmusic::subdevices().empty()
                    ? nullptr
                    : kxsim::dmusic::Pin::open(kSubdevice, kMidiRenderPin, DMUS_STREAM_MIDI_RENDER);
            if (render) {
                render->setState(KSSTATE_RUN);
                render->write({0x90, 0x3C, 0x64});
                world.runFor(5);
                render->close();
            }
            world.pnp().remove(device);
        }
        midi.unload();
    }
}

} // namespace

namespace {

// The owner's F0 01 02 fills a packet and leaves the cable in an open SysEx. The other stream's F8
// may go out at once, but its note has to wait, because a note packet in between would break the
// message. The owner's 03 F7 closes it, and then the note follows.
TEST(MidiFlow, AnOpenSysExHoldsItsCableButLetsRealTimeBytesPass)
{
    MidiRig rig;
    auto owner = rig.render();
    auto other = rig.render();
    owner->write({0xF0, 0x01, 0x02});
    other->write({0xF8, 0x90, 0x3C, 0x40});
    rig.world.runFor(10);
    EXPECT_EQ(rig.child.outBytes(), (Bytes{0x04, 0xF0, 0x01, 0x02, 0x0F, 0xF8, 0x00, 0x00}));
    owner->write({0x03, 0xF7});
    rig.world.runFor(60); // the refused note is offered again by its retry
    EXPECT_EQ(rig.child.outBytes(), (Bytes{0x04, 0xF0, 0x01, 0x02, 0x0F, 0xF8, 0x00, 0x00, 0x06,
                                           0x03, 0xF7, 0x00, 0x09, 0x90, 0x3C, 0x40}));
}

} // namespace

namespace {

TEST(MidiFlow, ANewConfigurationRestartsNoInTransfersWithoutACaptureStream)
{
    MidiRig rig;
    auto render = rig.render();
    // Three transfers wait before the change, so the zero found later comes from the missing
    // capture stream and not from transfers that never started.
    EXPECT_EQ(rig.child.pendingIn(), 3u); // the first running stream, render as well
    rig.child.unconfigure();
    rig.child.configure();
    // This is longer than the second after which the transfers come back when a capture stream is
    // open, so a late restart would be seen.
    rig.world.runFor(1500);
    EXPECT_EQ(rig.child.pendingIn(), 0u);
    // The OUT direction must work again after the change even though the IN transfers stay away.
    render->write({0x90, 0x3C, 0x64});
    rig.world.runFor(10);
    EXPECT_EQ(rig.child.outBytes(), (Bytes{0x09, 0x90, 0x3C, 0x64}));
}

} // namespace
