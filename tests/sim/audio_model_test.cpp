// The audio side of the device models, driven packet by packet as the bus drives it: a clock of
// its own, small FIFOs that count what goes wrong, loopback, feedback and keep-alive.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/devices/device_model.h"

namespace {

using namespace kxsim::devices;

// The row has no descriptors of its own; the tests call the device directly and need only its
// audio side.
DeviceRow audioRow(AudioSide side)
{
    DeviceRow row{"audio-test", Speed::Full, Behaviour::DescriptorsOnly, {}, {}, {}};
    row.audio = side;
    return row;
}

AudioSide loopbackSide(AudioFormat out, AudioFormat in)
{
    // Loopback and rate keep their defaults, which are loopback on and 44100. A format is
    // channels, then bytes per sample, so {2, 3} makes frames of 6 bytes.
    AudioSide side;
    side.outEndpoint = 0x01;
    side.inEndpoint = 0x82;
    side.feedbackEndpoint = 0x83;
    side.keepAliveEndpoint = 0x04;
    side.out = out;
    side.in = in;
    return side;
}

// Feeds the nominal frames each frame and collects what the IN endpoint gives.
struct Streamer {
    Device& device;
    uint32_t outFrameBytes;
    std::vector<uint8_t> captured;
    // It runs on from packet to packet, so the bytes form one unbroken sequence that starts 3, 10,
    // 17. As 7 is odd, a value comes back only after 256 bytes, and lost or doubled frames show
    // up.
    uint32_t outCounter = 0;

    std::vector<uint8_t> nextOut(uint32_t frames)
    {
        std::vector<uint8_t> bytes(size_t{frames} * outFrameBytes);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(outCounter++ * 7 + 3);
        return bytes;
    }

    void frame(uint32_t number, uint32_t outFrames)
    {
        // The frame has to start before its packets, because that is when the device's clock moves
        // on. The OUT packet goes in before the IN packet is asked for.
        device.startOfFrame(number);
        std::vector<uint8_t> out = nextOut(outFrames);
        device.takePacket(0x01, number, out);
        std::vector<uint8_t> room(1024);
        // The room is larger than any packet here, so the device alone decides the length, and
        // only the bytes it gave are kept.
        PacketAnswer answer = device.givePacket(0x82, number, room);
        captured.insert(captured.end(), room.begin(), room.begin() + answer.bytes);
    }
};

TEST(AudioModel, InputFollowsTheDevicesOwnClock)
{
    // 200 ppm over 10 seconds is about 88 frames, far more than the tolerance of 2, so a device
    // that ignored its clock would fail.
    for (double ppm : {-200.0, 0.0, 200.0}) {
        DeviceRow row = audioRow(loopbackSide({2, 2}, {2, 2}));
        // Without loopback the capture does not depend on playback, which gets no data in this
        // test.
        row.audio.loopback = false;
        Device device(row);
        device.clock().setPpm(ppm);
        uint64_t frames = 0;
        for (uint32_t f = 0; f < 10000; ++f) {
            device.startOfFrame(f);
            std::vector<uint8_t> room(1024);
            frames += device.givePacket(0x82, f, room).bytes / 4;
        }
        // Capture starts with the first IN packet, one frame in.
        double expected = 44100 * 9.999 * (1 + ppm / 1e6);
        EXPECT_NEAR(static_cast<double>(frames), expected, 2) << ppm;
        EXPECT_EQ(device.audio()->capture().overruns(), 0u);
    }
}

TEST(AudioModel, LoopsTheOutputBackBitExactAcrossWidths)
{
    const DeviceRow row = audioRow(loopbackSide({2, 2}, {2, 3}));
    Device device(row);
    // Recording must be on before the first packet, or the played bytes would not begin with the
    // first ones sent.
    device.audio()->recordPlayback(true);
    Streamer streamer{device, 4, {}};
    for (uint32_t f = 0; f < 200; ++f)
        streamer.frame(f, 44 + (f % 10 == 0));
    const std::vector<uint8_t>& played = device.audio()->played();
    // This stops the test early if little was played, before the comparison runs over it.
    ASSERT_GE(played.size(), 4u * 4000);
    // The capture starts at the first IN packet, with silence until the playback FIFO filled.
    size_t lead = 0;
    // The lowest byte is 0 in every captured sample because 16 bits were widened to 24, so the
    // search looks at the middle one. The first byte sent is 3, which ends the silence at exactly
    // that frame.
    while (lead + 6 <= streamer.captured.size() && streamer.captured[lead + 1] == 0)
        lead += 6;
    EXPECT_GT(lead, 0u);
    size_t framesCompared = 0;
    for (size_t f = 0; lead + f * 6 + 6 <= streamer.captured.size() && f * 4 + 4 <= played.size();
         ++f) {
        // A frame takes 6 bytes captured and 4 played. The two bytes of each sample land in the
        // upper two of three.
        const uint8_t* in = streamer.captured.data() + lead + f * 6;
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(in[c * 3], 0);
            EXPECT_EQ(in[c * 3 + 1], played[f * 4 + c * 2]);
            EXPECT_EQ(in[c * 3 + 2], played[f * 4 + c * 2 + 1]);
        }
        ++framesCompared;
    }
    // About 8820 frames were sent. Without this check a loop that compared nothing would pass.
    EXPECT_GT(framesCompared, 8000u);
    EXPECT_EQ(device.audio()->playback().overruns(), 0u);
    EXPECT_EQ(device.audio()->playback().underruns(), 0u);
}

TEST(AudioModel, CountsOverrunsAndUnderrunsOfThePlaybackFifo)
{
    const DeviceRow row = audioRow(loopbackSide({2, 2}, {2, 2}));
    Device device(row);
    Streamer streamer{device, 4, {}};
    for (uint32_t f = 0; f < 20; ++f)
        streamer.frame(f, 44 + (f % 10 == 0));
    EXPECT_EQ(device.audio()->playback().underruns(), 0u);
    EXPECT_EQ(device.audio()->playback().overruns(), 0u);
    // At 44100 that is about 176 frames, so 200 at once cannot fit however empty it is.
    streamer.frame(20, 200); // the FIFO holds 4 ms
    EXPECT_GE(device.audio()->playback().overruns(), 1u);
    uint64_t before = device.audio()->playback().underruns();
    // Frames go by without OUT packets, so the FIFO drains and the device finds too little to
    // play.
    for (uint32_t f = 21; f < 40; ++f)
        device.startOfFrame(f);
    EXPECT_GT(device.audio()->playback().underruns(), before);
}

// After it ran dry the device plays again only from a start fill, so the stream that follows
// has its cushion again; before that nothing is played and no underrun is counted.
TEST(AudioModel, APlaybackFifoThatRanDryWaitsForItsStartFillAgain)
{
    const DeviceRow row = audioRow(loopbackSide({2, 2}, {2, 2}));
    Device device(row);
    Streamer streamer{device, 4, {}};
    for (uint32_t f = 0; f < 10; ++f)
        streamer.frame(f, 44 + (f % 10 == 0));
    // Ten frames without data use up what is left and run the FIFO dry.
    for (uint32_t f = 10; f < 20; ++f)
        device.startOfFrame(f);
    uint64_t underruns = device.audio()->playback().underruns();
    uint64_t played = device.audio()->framesPlayed();
    EXPECT_GT(underruns, 0u);
    device.startOfFrame(20);
    EXPECT_EQ(device.audio()->framesPlayed(), played) << "a dry FIFO stops playing";
    // The streamer starts the frame and then delivers the packet, so one packet is now waiting
    // unplayed.
    streamer.frame(21, 44);
    EXPECT_EQ(device.audio()->framesPlayed(), played) << "1 ms is less than the start fill";
    // Two more packets bring the sum to 44 + 45 + 44 = 133 frames, enough to start again.
    streamer.frame(22, 45);
    streamer.frame(23, 44);
    EXPECT_GT(device.audio()->framesPlayed(), played);
    // The count has not moved since the FIFO ran dry, although several frames passed without
    // playing.
    EXPECT_EQ(device.audio()->playback().underruns(), underruns);
}

TEST(AudioModel, FeedbackReportsTheFramesOfTheLastTwoMilliseconds)
{
    const DeviceRow row = audioRow(loopbackSide({2, 2}, {2, 2}));
    Device device(row);
    device.clock().setRate(44100);
    std::vector<uint32_t> counts;
    for (uint32_t f = 0; f < 20; ++f) {
        device.startOfFrame(f);
        // The answer is 3 bytes although there is room for 4, so the length comes from the device
        // and not from the buffer.
        std::vector<uint8_t> room(4, 0xAA);
        PacketAnswer answer = device.givePacket(0x83, f, room);
        ASSERT_EQ(answer.bytes, 3u);
        EXPECT_EQ(room[0], device.clock().samplesThisFrame());
        // The second byte repeats what the frame before reported; in the first round there is
        // nothing yet to compare it with.
        if (!counts.empty()) {
            EXPECT_EQ(room[1], counts.back());
        }
        counts.push_back(room[0]);
    }
    // Single frames report 44 or 45, but ten in a row add up to exactly 441, so no fraction is
    // lost.
    EXPECT_EQ(std::accumulate(counts.begin(), counts.begin() + 10, 0u), 441u);
}

TEST(AudioModel, HighSpeedInputSpreadsEachFrameOverItsMicroframes)
{
    AudioSide side = loopbackSide({2, 3}, {2, 3});
    side.loopback = false;
    side.highSpeed = true;
    // 48000 gives 48 frames per millisecond, which divides evenly by 8: 6 frames of 6 bytes are 36
    // bytes per microframe.
    side.rate = 48000;
    const DeviceRow row = audioRow(side);
    Device device(row);
    for (uint32_t f = 0; f < 10; ++f) {
        device.startOfFrame(f);
        size_t total = 0;
        // All eight packets carry the same frame number, and the device starts a frame only once
        // for them.
        for (int micro = 0; micro < 8; ++micro) {
            std::vector<uint8_t> room(1024);
            size_t bytes = device.givePacket(0x82, f, room).bytes;
            // The first frame is left out because capture only begins with the first IN packet.
            if (f > 0) {
                EXPECT_EQ(bytes, 36u) << f << " " << micro;
            }
            total += bytes;
        }
        if (f > 0) {
            EXPECT_EQ(total, 48u * 6);
        }
    }
}

TEST(AudioModel, KeepAliveTakesItsPacketsAndCountsNonZeroBytes)
{
    const DeviceRow row = audioRow(loopbackSide({2, 2}, {2, 2}));
    Device device(row);
    std::vector<uint8_t> zeros(4, 0);
    std::vector<uint8_t> noise{0, 1, 0, 2};
    EXPECT_EQ(device.takePacket(0x04, 1, zeros), Handshake::Ack);
    EXPECT_EQ(device.takePacket(0x04, 1, noise), Handshake::Ack);
    EXPECT_EQ(device.audio()->keepAlivePackets(), 2u);
    // Of the eight bytes sent, only the 1 and the 2 in the second packet count.
    EXPECT_EQ(device.audio()->keepAliveNonZeroBytes(), 2u);
    // Keep-alive data must not reach the playback FIFO, or it would be heard as audio.
    EXPECT_EQ(device.audio()->playback().size(), 0u);
}

// Packets of an endpoint left unanswered for a while, as on a noisy cable: that many go without
// a handshake on either side, then the endpoint answers as before.
TEST(AudioModel, MissedPacketsGoUnansweredThenTheEndpointAnswersAgain)
{
    DeviceRow row = audioRow(loopbackSide({2, 2}, {2, 2}));
    Device device(row);
    // The misses are counted per endpoint and used up one per packet, so OUT is silent in frames 1
    // and 2 but IN only in frame 1.
    device.missPackets(0x01, 2);
    device.missPackets(0x82, 1);
    std::vector<uint8_t> out(44 * 4, 1);
    std::vector<uint8_t> room(1024);
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        device.startOfFrame(frame);
        Handshake taken = device.takePacket(0x01, frame, out);
        PacketAnswer given = device.givePacket(0x82, frame, room);
        EXPECT_EQ(taken, frame <= 2 ? Handshake::NoResponse : Handshake::Ack) << frame;
        EXPECT_EQ(given.handshake, frame <= 1 ? Handshake::NoResponse : Handshake::Ack) << frame;
    }
}

} // namespace
