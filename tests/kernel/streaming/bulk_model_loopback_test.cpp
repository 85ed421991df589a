// The bulk-streaming models against the driver's own bulk converters: host frames encoded into
// OUT packets come back through each model's loopback and decode bit-exact, on the model's clock,
// with the MIDI, control and keep-alive traffic that the bulk stream carries.
#include "kernel/convert/dma_converter.h"
#include "sim/devices/device_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kxsim::devices;

constexpr uint8_t kOut = 0x02;
constexpr uint8_t kKeepAlive = 0x03;
constexpr uint8_t kIn = 0x86;

int32_t hostSample(uint64_t frame, uint32_t channel)
{
    uint64_t x = (frame + 17) * 0x9E3779B97F4A7C15ull ^ (channel + 3) * 0xD6E8FEB86659FD93ull;
    x ^= x >> 31;
    return static_cast<int32_t>(static_cast<uint32_t>(x) & 0xFFFFFF00u);
}

struct BulkCase {
    const char* row;
    uint32_t rate;
    uint32_t outChannels; // host channels of the encoder
    uint32_t inChannels;  // host channels of the decoder
    uint32_t encoderSlot;
    uint32_t decoderSlot;
    bool sixteenBitLanes;
    uint32_t looped; // channels that come back from the outputs
};

// Drives one model frame by frame as the bus does: OUT packets until the device NAKs, a
// keep-alive packet, then IN packets until it NAKs.
struct Host {
    Host(Device& d, const BulkCase& k) : device(d), c(k) {}
    Device& device;
    const BulkCase& c;
    uint64_t nextOutFrame = 0;
    uint32_t carried = 0;
    std::vector<int32_t> captured; // inChannels per frame
    uint8_t nextMidi = 0x90;

    void frame(uint32_t number)
    {
        device.startOfFrame(number);
        DMAConverterFunc encode = DMAConverterTable.slot[c.encoderSlot];
        DMAConverterFunc decode = DMAConverterTable.slot[c.decoderSlot];
        uint32_t outFrames = encode(nullptr) / 4 / c.outChannels;
        for (int packets = 0; packets < 104; ++packets) {
            std::vector<int32_t> host(size_t{outFrames} * c.outChannels);
            for (uint32_t f = 0; f < outFrames; ++f)
                for (uint32_t ch = 0; ch < c.outChannels; ++ch)
                    host[f * c.outChannels + ch] = hostSample(nextOutFrame + f, ch);
            std::vector<uint8_t> packet(512, 0);
            DMAConverterArgs args{host.data(), packet.data(), &carried, {}};
            encode(&args);
            packet[480] = packets % 50 == 0 ? nextMidi : 0xFD;
            packet[481] = 0x19;
            if (device.takePacket(kOut, number, packet) != Handshake::Ack)
                break;
            nextMidi = packets % 50 == 0 ? static_cast<uint8_t>(nextMidi + 1) : nextMidi;
            nextOutFrame += outFrames;
        }
        std::vector<uint8_t> keepAlive(4, 0);
        device.takePacket(kKeepAlive, number, keepAlive);
        for (int packets = 0; packets < 104; ++packets) {
            std::vector<uint8_t> room(512, 0);
            PacketAnswer answer = device.givePacket(kIn, number, room);
            if (answer.handshake != Handshake::Ack)
                break;
            std::vector<int32_t> host(decode(nullptr));
            DMAConverterArgs args{room.data(), host.data(), nullptr, {}};
            decode(&args);
            captured.insert(captured.end(), host.begin(), host.end());
        }
    }
};

class BulkModels : public ::testing::TestWithParam<BulkCase> {};

TEST_P(BulkModels, LoopbackIsBitExactOnTheModelsClock)
{
    const BulkCase& c = GetParam();
    selectDMAConverters(1);
    const DeviceRow* row = findDeviceRow(c.row);
    ASSERT_NE(row, nullptr);
    Device device(*row);
    device.clock().setRate(c.rate);
    ASSERT_NE(device.bulkAudio(), nullptr);
    uint8_t format = c.sixteenBitLanes ? 0x10 : 0x30;
    device.control({0x40, 0x49, format, 0, 0}, {});
    ControlReply reply = device.control({0xC0, 0x49, 0, 0, 1}, {});
    ASSERT_EQ(reply.data, std::vector<uint8_t>{format});

    Host host{device, c};
    for (uint32_t n = 0; n < 400; ++n)
        host.frame(n);

    BulkAudioEngine& engine = *device.bulkAudio();
    EXPECT_EQ(engine.underruns(), 0u);
    EXPECT_EQ(engine.overruns(), 0u);
    EXPECT_EQ(engine.keepAlivePackets(), 400u);
    EXPECT_EQ(engine.badControlPackets(), 0u);
    EXPECT_EQ(engine.controlBytes(), std::vector<uint8_t>{0x19});
    ASSERT_GE(engine.midiBytes().size(), 2u);
    EXPECT_EQ(engine.midiBytes()[0], 0x90);
    EXPECT_EQ(engine.midiBytes()[1], 0x91);
    // About 400 ms of frames went each way, on the model's clock.
    EXPECT_NEAR(double(engine.framesPlayed()), 0.4 * c.rate, 0.01 * c.rate);
    size_t frames = host.captured.size() / c.inChannels;
    EXPECT_NEAR(double(frames), 0.4 * c.rate, 0.01 * c.rate);

    // Captured frames start with silence until playback began; from the first frame that
    // carries audio on, every looped channel is the host's signal, frame for frame.
    size_t start = 0;
    while (start < frames && host.captured[start * c.inChannels] == 0)
        ++start;
    ASSERT_LT(start + 1000, frames);
    for (size_t f = start; f < frames; ++f) {
        for (uint32_t ch = 0; ch < c.looped; ++ch) {
            ASSERT_EQ(host.captured[f * c.inChannels + ch], hostSample(f - start, ch))
                << "frame " << f << " channel " << ch;
        }
        for (uint32_t ch = c.looped; ch < c.inChannels; ++ch)
            ASSERT_EQ(
                host.captured[f * c.inChannels + ch],
                static_cast<int32_t>(static_cast<uint32_t>(generatedSample(f, ch)) & 0xFFFFFF00u))
                << "frame " << f << " channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BulkModels,
                         ::testing::Values(BulkCase{"bulk", 48000, 8, 8, 25, 9, false, 8},
                                           BulkCase{"bulk", 96000, 8, 8, 25, 9, false, 8},
                                           BulkCase{"bulk-wide", 44100, 8, 32, 25, 21, true, 8},
                                           BulkCase{"bulk-wide", 48000, 8, 16, 25, 13, false, 8},
                                           BulkCase{"q48", 44100, 32, 32, 5, 2, false, 32},
                                           BulkCase{"q48", 96000, 16, 16, 4, 1, false, 16},
                                           BulkCase{"q48", 192000, 8, 8, 3, 0, false, 8}),
                         [](const ::testing::TestParamInfo<BulkCase>& p) {
                             std::string name =
                                 std::string(p.param.row) + "_" + std::to_string(p.param.rate);
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
