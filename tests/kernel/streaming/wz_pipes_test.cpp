// The small families' MIDI and control pipes against device models on the simulated bus: the
// bytes each sender puts on the wire, the IN requests of each family, a halted IN pipe that
// recovers, the codec's start batch and the parameter block.
#include "kernel/device/kx_device.h"
#include "kernel/device/usb_descriptors.h"
#include "sim/devices/model_wz_rows.h"
#include "sim/usb/usb_bus.h"
#include "tests/kernel/device/device_fixture.h"
#include "tests/support/device.h"
#include "tests/support/simusb_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace kxsim::devices;

constexpr char kCodecKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\ParametersTervalo";

// What plug() needs to build the model and the device object. An outEndpoint other than the
// default moves the bulk OUT pipe to that address.
struct Family {
    uint16_t vendor;
    uint16_t product;
    Speed speed;
    bool bulkPipes;
    uint8_t outEndpoint = kWzOutEndpoint;
};

constexpr Family kTwoPort{0x0644, 0x800E, Speed::Full, false}; // IN format B
constexpr Family kOnePort{0x15E4, 0x0071, Speed::High, false}; // IN format D (filtered)
constexpr Family kLx50{0x0644, 0x8040, Speed::High, true};     // MIDI interface, bulk sender
constexpr Family kCodec{0x1346, 0x100A, Speed::Full, false};   // no MIDI in, parameter block
// Bulk-streaming: MIDI on bulk OUT endpoint 4 when there is one, else in the bulk audio stream.
constexpr Family kBulkStreamingMidiPipe{0x0A4A, 0xD064, Speed::High, true, 0x04};
constexpr Family kBulkStreamingNoPipe{0x0A4A, 0xD064, Speed::High, true};

// One device of a family on the bus, with a device object whose pipes are those of the model's
// selected configuration, as the start path leaves them.
class WzPipes : public ::testing::Test {
protected:
    kxsim::World world{11};
    kxsim::usb::Bus bus{world};
    DeviceRow row;
    std::shared_ptr<Device> model;
    kxsim::usb::Port* port = nullptr;
    // Allocated from the pool by the configuration request. It holds the pipe handles and is freed
    // in TearDown.
    PURB selected = nullptr;
    std::vector<uint8_t> descriptor;
    DevicePtr device;

    // Takes a device to the point where start() can be called. The order matters: the handles
    // exist only after the configuration is selected, and they must be in the endpoints before
    // setPipes and init work with them.
    void plug(const Family& f)
    {
        const Speed speed = f.speed;
        row = wzRow("small family", f.vendor, f.product, speed, f.bulkPipes, f.outEndpoint);
        model = std::make_shared<Device>(row);
        model->recordPackets(true);
        port = &bus.plug(model);
        descriptor = simusb::configurationDescriptor(port->pdo());
        selected = simusb::selectConfiguration(port->pdo(), descriptor, 0);
        ASSERT_NE(selected, nullptr);
        device = makeDevice(f.vendor, f.product, speed == Speed::High);
        ASSERT_TRUE(parseConfig(*device, row.configuration));
        USBInterface* iface = device->getConfiguration(0)->getInterface(0);
        // After the handles are in place the interface is filed as the MIDI interface for families
        // that have one, and as the audio OUT interface for the others.
        bindPipes(*iface);
        (device->hasMidiInterface() ? device->interfaceMidi() : device->interfaceOut()) = iface;
        wz().setPipes(port->pdo());
        // One stack location more than the lower device needs gives the driver a location of its
        // own in each request.
        wz().init(CCHAR(port->pdo()->StackSize + 1), speed == Speed::High);
    }

    void bindPipes(USBInterface& iface)
    {
        // Pipes are matched by endpoint address and not by position. Each address must also occur
        // in the parsed configuration, as the result of the search is used directly.
        const USBD_INTERFACE_INFORMATION& info = selected->UrbSelectConfiguration.Interface;
        for (ULONG i = 0; i < info.NumberOfPipes; ++i)
            iface.findEndpointByAddress(info.Pipes[i].EndpointAddress)->mPipeHandle =
                info.Pipes[i].PipeHandle;
    }

    void TearDown() override
    {
        // The device goes first, while the bus and the registry still exist, since its teardown
        // can write the parameter block. A test may have reset it already, and selected is null
        // when plug() was not reached.
        device.reset();
        if (selected)
            ExFreePool(selected);
    }

    Wz& wz() { return device->wz(); }

    std::vector<std::vector<uint8_t>> packets(uint8_t endpoint) const
    {
        std::vector<std::vector<uint8_t>> result;
        for (const Device::PacketRecord& p : model->packetLog())
            if (p.endpoint == endpoint)
                result.push_back(p.data);
        return result;
    }

    // The MIDI bytes of the OUT packets in a byte range, unused bytes left out.
    std::vector<uint8_t> midiOut(size_t from, size_t to) const
    {
        // 0xFD marks an unused byte, so a real data byte of 0xFD would be lost here too. Tests
        // that compare through this helper send only values below it.
        std::vector<uint8_t> bytes;
        for (const auto& p : packets(kWzOutEndpoint))
            for (size_t i = from; i < to && i < p.size(); ++i)
                if (p[i] != 0xFD)
                    bytes.push_back(p[i]);
        return bytes;
    }

    size_t firstInPacket()
    {
        // Starts the stream, feeds 40 bytes and returns the size of the first IN packet, or 0 if
        // none came. On the way it checks that five requests are pending before and after the data
        // and that stop() takes all of them back.
        wz().start();
        world.runFor(3);
        EXPECT_EQ(port->pendingRequests(), 5u);
        model->fifo(kWzInEndpoint).push(std::vector<uint8_t>(40, 0xFD));
        world.runFor(10);
        EXPECT_EQ(port->pendingRequests(), 5u) << "every completed request was submitted again";
        wz().stop();
        EXPECT_EQ(port->pendingRequests(), 0u);
        auto received = packets(kWzInEndpoint);
        return received.empty() ? 0 : received[0].size();
    }

    std::vector<uint8_t> controlBytes() const
    {
        std::vector<uint8_t> bytes;
        // The control byte is the ninth of a packet. at() throws on a shorter one, so this suits
        // only the nine-byte families.
        for (const auto& p : packets(kWzOutEndpoint))
            bytes.push_back(p.at(8));
        return bytes;
    }
};

TEST_F(WzPipes, TwoPortPacketsCarryBothPortsAsTheFrameAllowsAndTheControlByte)
{
    plug(kTwoPort);
    wz().start();
    // Bytes 0 to 3 of a packet belong to port 1, 4 to 7 to port 2, and byte 8 is the control byte.
    // Of these five bytes four fit the first packet, which leaves before port 2 has anything
    // queued.
    const UCHAR port1[] = {0x90, 0x3C, 0x64, 0x80, 0x3C};
    const UCHAR port2[] = {0xC0, 0x05};
    EXPECT_EQ(wz().writeMidiPort1(port1, 5), 5u);
    EXPECT_EQ(wz().writeMidiPort2(port2, 2), 2u);
    world.runFor(20);

    auto sent = packets(kWzOutEndpoint);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x80, 0xFD, 0xFD, 0xFD, 0xFD, 0xE0}))
        << "the port-1 write sends at once, four bytes in the table's first frame";
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0x3C, 0xFD, 0xFD, 0xFD, 0xC0, 0x05, 0xFD, 0xFD, 0xE0}))
        << "the second request takes the rest of port 1 and port 2";

    UCHAR big[300];
    std::iota(big, big + 300, 0);
    EXPECT_EQ(wz().writeMidiPort2(big, 300), 256u) << "as much as the port queue holds";
    wz().stop();
}

TEST_F(WzPipes, ControlBytesGoOutInOrderAndALongWriteWaitsForRoom)
{
    plug(kTwoPort);
    const UCHAR one[] = {0x12};
    // The call reports success although the byte is dropped, so the status does not tell whether
    // anything will be sent.
    EXPECT_EQ(wz().writeControlBytes(one, 1), STATUS_SUCCESS);
    world.runFor(5);
    EXPECT_TRUE(packets(kWzOutEndpoint).empty()) << "nothing is queued while stopped";

    wz().start();
    std::vector<UCHAR> bytes(300);
    // Neighbours differ by 7, so a lost or doubled byte shows in the comparison. The last value is
    // 299 * 7 modulo 256, which is 45.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = UCHAR(i * 7);
    const LONGLONG before = world.now();
    EXPECT_EQ(wz().writeControlBytes(bytes.data(), ULONG(bytes.size())), STATUS_SUCCESS);
    // World time counts in units of 100 ns, so this is at least 20 ms. A packet carries one
    // control byte, so 300 bytes need 300 packets and the queue can't take them all at once.
    EXPECT_GE(world.now() - before, 20 * 10000) << "the write slept for room";
    world.runFor(400);
    std::vector<uint8_t> sent = controlBytes();
    // Must hold before the comparisons, which read the first 300 entries and step past them.
    ASSERT_GE(sent.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), sent.begin()));
    EXPECT_TRUE(std::all_of(sent.begin() + 300, sent.end(), [&](uint8_t b) {
        return b == bytes.back();
    })) << "the last control byte is repeated";
    wz().stop();
}

TEST_F(WzPipes, OnePortPacketsTakeEightBytesAndLeaveTheRestQueued)
{
    plug(kOnePort);
    wz().start();
    std::vector<UCHAR> bytes(20);
    std::iota(bytes.begin(), bytes.end(), 0x40);
    EXPECT_EQ(wz().writeMidiPort1(bytes.data(), 20), 20u);
    world.runFor(20);
    auto sent = packets(kWzOutEndpoint);
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& p : sent) {
        EXPECT_EQ(p.size(), 9u);
        EXPECT_EQ(p[8], 0xE0);
    }
    // With one port all eight data bytes are its own. The 20 bytes travel as 8, 8 and 4, and the
    // third packet is filled up from index 4.
    EXPECT_EQ(midiOut(0, 8), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(sent[2][4], 0xFD);
    wz().stop();
}

TEST_F(WzPipes, BulkPacketsArePaddedToWholeWordsWithoutAControlByte)
{
    plug(kLx50);
    wz().start();
    // 517 is 512 + 5: one full packet and a rest of five bytes that is padded to eight. The rest
    // starts at 0x00 because the values wrap after 255 and index 512 is a multiple of 256.
    std::vector<UCHAR> bytes(517);
    std::iota(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(wz().writeMidiPort1(bytes.data(), ULONG(bytes.size())), 517u);
    world.runFor(20);
    auto sent = packets(kWzOutEndpoint);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 512u);
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04, 0xFD, 0xFD, 0xFD}));
    wz().stop();
}

TEST_F(WzPipes, BulkStreamingDevicesSendMidiInSixtyFourByteBulkPacketsOnEndpointFour)
{
    plug(kBulkStreamingMidiPipe);
    EXPECT_TRUE(wz().hasMidiOutPipe());
    EXPECT_EQ(wz().controlByte(), 0xFF);
    wz().start();
    std::vector<UCHAR> bytes(100, 0x55);
    wz().writeMidiPort1(bytes.data(), ULONG(bytes.size()));
    world.runFor(10);
    auto sent = packets(0x04);
    // 100 bytes split into 64 and 36. The rest is already a multiple of four.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 64u);
    EXPECT_EQ(sent[1].size(), 36u);
    wz().stop();
}

TEST_F(WzPipes, BulkStreamingDevicesWithoutTheMidiPipeLeavePortOneToTheAudioStream)
{
    plug(kBulkStreamingNoPipe);
    EXPECT_FALSE(wz().hasMidiOutPipe());
    EXPECT_EQ(wz().controlByte(), 0xFF);
    wz().start();
    const UCHAR note[] = {0x90, 0x40, 0x7F};
    // The bytes are accepted into the queue although no pipe sends them. They leave one at a time
    // through takeBulkMidiByte, in the order written.
    EXPECT_EQ(wz().writeMidiPort1(note, 3), 3u);
    world.runFor(10);
    EXPECT_TRUE(packets(kWzOutEndpoint).empty());
    UCHAR byte = 0;
    ASSERT_TRUE(wz().takeBulkMidiByte(byte));
    EXPECT_EQ(byte, 0x90);
    wz().stop();
}

TEST_F(WzPipes, PortBytesWrittenWhileBothRequestsAreBusyAreAllSentInOrder)
{
    plug(kTwoPort);
    wz().start();
    std::vector<UCHAR> all;
    for (int chunk = 0; chunk < 60; ++chunk) {
        UCHAR bytes[5];
        // The comma keeps both steps in the loop body. Each value comes from the size so far and
        // the push raises it, so the sequence runs on across chunks and wraps after 126, never
        // reaching the filler 0xFD.
        for (UCHAR& b : bytes)
            b = UCHAR(all.size() % 0x7F), all.push_back(b);
        ASSERT_EQ(wz().writeMidiPort1(bytes, 5), 5u);
        // Runs for 0, 1 and 2 in turn, so that writes meet the two requests in different states,
        // also directly after one another.
        world.runFor(chunk % 3);
    }
    world.runFor(200);
    EXPECT_EQ(midiOut(0, 4), all);
    wz().stop();
}

// 40 bytes wait in the device; the first IN packet shows how much the request asked for.
TEST_F(WzPipes, NineByteFamiliesReadNineBytesAndKeepFiveRequestsInFlight)
{
    plug(kTwoPort);
    EXPECT_EQ(firstInPacket(), 9u);
}

TEST_F(WzPipes, MidiInterfaceFamiliesReadWholePackets)
{
    plug(kLx50);
    // The 40 waiting bytes arrive in one packet, so here the request has room for more than nine.
    EXPECT_EQ(firstInPacket(), 40u);
}

TEST_F(WzPipes, Lx50ControlEventsSetTheSelectorAndTheSwitches)
{
    plug(kLx50);
    wz().start();
    // Each event is four bytes: a header, then the MIDI message. Controller 102 gives the low byte
    // 0x34 of the selector and 103 the high byte 0x12, together 0x1234. The last event has header
    // 0x0A, so it is only logged and its 0x00 does not replace the switches' 0x02.
    std::vector<uint8_t> events{0x0B, 0xB0, 102, 0x34, 0x0B, 0xB0, 103, 0x12,
                                0x0B, 0xB0, 104, 0x02, 0x0A, 0xB0, 104, 0x00};
    model->fifo(kWzInEndpoint).push(events);
    world.runFor(10);
    EXPECT_EQ(device->lx5xData().mControlValue, 0x1234);
    EXPECT_EQ(device->lx5xData().mSwitches, 0x02);
    EXPECT_TRUE(loggedLine(world, "Switches changed to:02"));
    EXPECT_TRUE(loggedLine(world, "Wz::lx50ParseMidi puChar[0] is 0A "));
    wz().stop();
}

TEST_F(WzPipes, AHaltedInPipeIsReportedOnceAndResumesWithFiveRequests)
{
    plug(kTwoPort);
    wz().start();
    world.runFor(3);
    model->haltEndpoint(kWzInEndpoint);
    model->fifo(kWzInEndpoint).push(std::vector<uint8_t>(9, 0x90));
    world.runFor(10);
    EXPECT_EQ(port->pendingRequests(), 0u) << "a failed request is not submitted again";
    // Five requests were in flight when the pipe halted, yet the log may hold only one report.
    size_t reports = 0;
    for (const std::string& line : world.log())
        reports += line.starts_with("KxDevice::onWzInPipeHalted") ? 1 : 0;
    EXPECT_EQ(reports, 1u) << "the restart mark holds off further reports";

    // Clears the halt on the device and then submits a full set of requests again; without the
    // first step they would fail like the ones before.
    wz().resumeIn(true);
    EXPECT_FALSE(model->halted(kWzInEndpoint));
    world.runFor(3);
    EXPECT_EQ(port->pendingRequests(), 5u);
    model->fifo(kWzInEndpoint).push(std::vector<uint8_t>(9, 0x90));
    world.runFor(5);
    EXPECT_FALSE(packets(kWzInEndpoint).empty());
    wz().stop();
}

TEST_F(WzPipes, AnUnplugInTheMiddleOfAStreamLeavesNoRequestBehind)
{
    plug(kTwoPort);
    wz().start();
    std::vector<UCHAR> bytes(200, 0x42);
    wz().writeMidiPort1(bytes.data(), ULONG(bytes.size()));
    world.runFor(5);
    bus.unplug(*port);
    world.runFor(5);
    // stop() has to work on a device that has already left. The port object outlives the unplug,
    // so its count can still be read.
    wz().stop();
    EXPECT_EQ(port->pendingRequests(), 0u);
}

// Each word: the start bytes, sixteen bit pairs and the idle byte; answers register and value.
std::vector<std::pair<int, int>> decodeWords(const std::vector<uint8_t>& bytes, size_t words)
{
    std::vector<std::pair<int, int>> result;
    // A trailing part of a word is not decoded, so too few bytes give a shorter result instead of
    // a read past the end.
    for (size_t w = 0; w < words && (w + 1) * 35 <= bytes.size(); ++w) {
        const uint8_t* p = bytes.data() + w * 35;
        unsigned bits = 0;
        // Skips the two start bytes and reads the first byte of each pair, highest bit first. The
        // mask 0x1F then drops the fixed top three bits, so 0xA67F becomes register 6 with value
        // 127.
        for (int b = 0; b < 16; ++b)
            bits = (bits << 1) | ((p[2 + 2 * b] & 0x40) ? 1 : 0);
        result.push_back({int((bits >> 8) & 0x1F), int(bits & 0xFF)});
    }
    return result;
}

TEST_F(WzPipes, TheCodecIsProgrammedFromTheRegistryAtEveryStart)
{
    // Set before plug(), because the block is read while the device is being set up: the control
    // byte is already 0xE3 before the start.
    world.registry().setDword(kCodecKey, "Port", 3);
    world.registry().setDword(kCodecKey, "VolumeLOut", 100);
    world.registry().setDword(kCodecKey, "MuteROut", 1);
    plug(kCodec);
    EXPECT_EQ(wz().controlByte(), 0xE3);
    wz().start();
    world.runFor(400);
    std::vector<uint8_t> sent = controlBytes();
    // Eight words of 35 bytes are 280, followed by the port byte at index 280.
    ASSERT_GE(sent.size(), 281u);
    EXPECT_EQ(sent[0], 0xE0) << "the words go out before the port is selected";
    // The first four words set the mutes and the last four the volumes. The right output is muted,
    // so its volume word also carries 0 and does not undo the mute. Values not in the registry
    // count as 127.
    const std::vector<std::pair<int, int>> expected{{6, 127}, {7, 0}, {4, 127}, {5, 127},
                                                    {6, 100}, {7, 0}, {4, 127}, {5, 127}};
    EXPECT_EQ(decodeWords(sent, 8), expected);
    EXPECT_EQ(sent[280], 0xE3);
    EXPECT_EQ(sent.back(), 0xE3) << "the port byte stays the control byte";
    wz().stop();
}

TEST_F(WzPipes, TheParameterBlockIsCheckedExchangedAndSavedAtTeardown)
{
    world.registry().setDword(kCodecKey, "VolumeRIn", 90);
    plug(kCodec);
    TervaloParameters block{};
    ULONG_PTR information = 0;
    EXPECT_EQ(wz().getParams(&block, sizeof(block), information), STATUS_INVALID_PARAMETER)
        << "the caller's size and version must match";
    block.mSize = sizeof(block);
    block.mVersion = 1;
    ASSERT_EQ(wz().getParams(&block, sizeof(block), information), STATUS_SUCCESS);
    EXPECT_EQ(information, sizeof(block));
    EXPECT_EQ(block.mVolumeROut, 127u);
    EXPECT_EQ(block.mVolumeRIn, 90u);

    // The refused block carries a port of 9. The port still being 0 afterwards shows that the
    // checks come before anything is copied.
    TervaloParameters wrong = block;
    wrong.mVersion = 2;
    wrong.mPort = 9;
    EXPECT_EQ(wz().setParams(&wrong, sizeof(wrong), information), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(wz().setParams(&block, 40, information), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(wz().setParams(nullptr, sizeof(block), information), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(wz().parameters()->mPort, 0u);

    block.mPort = 5;
    block.mMuteLIn = 1;
    ASSERT_EQ(wz().setParams(&block, sizeof(block), information), STATUS_SUCCESS);
    // Destroying the device is what saves the block, so the registry is read only after this. The
    // left input volume was never in the registry and appears there as 127, so unchanged values
    // are written too.
    device.reset();
    EXPECT_EQ(world.registry().dword(kCodecKey, "Port"), 5u);
    EXPECT_EQ(world.registry().dword(kCodecKey, "MuteLIn"), 1u);
    EXPECT_EQ(world.registry().dword(kCodecKey, "VolumeLIn"), 127u);
}

TEST_F(WzPipes, DevicesWithoutTheBlockRefuseTheParameterRequests)
{
    plug(kTwoPort);
    TervaloParameters block{};
    // Size and version are right, so the refusal can only come from the device having no block,
    // and it has a status of its own.
    block.mSize = sizeof(block);
    block.mVersion = 1;
    ULONG_PTR information = 0;
    EXPECT_EQ(wz().getParams(&block, sizeof(block), information), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(wz().setParams(&block, sizeof(block), information), STATUS_INVALID_DEVICE_STATE);
}

} // namespace
