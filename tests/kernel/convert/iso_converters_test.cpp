// The isochronous PCM converters: byte order of each wire layout, channel maps, partial frames and
// the answers without buffers.

#include "kernel/convert/iso_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The vector holds the whole packet buffer, including the part the converter left alone, and the
// answer is the byte count that the converter returned.
struct Encoded {
    std::vector<uint8_t> bytes;
    uint32_t answer;
};

// The packet buffer starts with 0xEE, so that bytes beyond what the encoder owns stay visible.
Encoded encode(IsoConverterFunc convert, const std::vector<uint32_t>& host, uint32_t count,
               size_t room = 64)
{
    // The count is in wire samples, not in host samples or bytes. The room must be larger than
    // what the converter writes, since the tests also read the byte behind the last one.
    Encoded run{std::vector<uint8_t>(room, 0xEE), 0};
    IsoConverterArgs args{run.bytes.data(), host.data(), count};
    run.answer = convert(&args);
    return run;
}

// The mirror of Encoded: the words include the unwritten rest of the buffer, and the answer counts
// host samples, with the zero-filled channels included.
struct Decoded {
    std::vector<uint32_t> host;
    uint32_t answer;
};

Decoded decode(IsoConverterFunc convert, const std::vector<uint8_t>& wire, size_t room = 32)
{
    // Decoders take their count in wire bytes, where encoders take samples, so the size of the
    // packet is passed as it is. The fill value differs from zero to tell an untouched word from a
    // channel filled with silence.
    Decoded run{std::vector<uint32_t>(room, 0xEEEEEEEE), 0};
    IsoConverterArgs args{run.host.data(), wire.data(), uint32_t(wire.size())};
    run.answer = convert(&args);
    return run;
}

std::vector<uint8_t> head(const Encoded& run, size_t n)
{
    // n must not exceed the room given to encode. The iterators cannot become uint8_t values, so
    // the braces select the range constructor and not a list of two bytes.
    return {run.bytes.begin(), run.bytes.begin() + n};
}

// The decoded value is a field of its own because a 16-bit wire loses the two low bytes:
// 0x33221100 comes back as 0x33220000.
struct LayoutCase {
    const char* name;
    IsoConverterFunc encoder;
    IsoConverterFunc decoder;
    std::vector<uint8_t> wire; // of the host sample 0x33221100
    uint32_t decoded;
};

TEST(IsoConverters, EachLayoutPutsTheHostBytesInItsOrderAndBack)
{
    // The four bytes of the sample are all different, so a swapped pair cannot go unnoticed. The
    // 24-bit layouts drop the lowest byte, which is 0x00 here, and the decoders fill in zero, so
    // the full value returns.
    const LayoutCase cases[] = {
        {"16", isoEncodePcm16_Nch, isoDecodePcm16_Nch, {0x22, 0x33}, 0x33220000},
        {"24", isoEncodePcm24_Nch, isoDecodePcm24_Nch, {0x11, 0x22, 0x33}, 0x33221100},
        {"24BE", isoEncodePcm24BE_Nch, isoDecodePcm24BE_Nch, {0x33, 0x22, 0x11}, 0x33221100},
        {"24HLM",
         isoEncodePcm24HighLowMid_Nch,
         isoDecodePcm24HighLowMid_Nch,
         {0x33, 0x11, 0x22},
         0x33221100},
        {"32", isoEncodePcm32_Nch, isoDecodePcm32_Nch, {0x00, 0x11, 0x22, 0x33}, 0x33221100},
    };
    for (const LayoutCase& c : cases) {
        size_t bytes = c.wire.size();
        // Two samples are converted so that the step from one to the next is tested as well. With
        // three bytes per sample the answer is 6 and byte 6 must still be 0xEE.
        Encoded wire = encode(c.encoder, {0x33221100, 0x33221100}, 2);
        EXPECT_EQ(wire.answer, 2 * bytes) << c.name;
        std::vector<uint8_t> twice = c.wire;
        twice.insert(twice.end(), c.wire.begin(), c.wire.end());
        EXPECT_EQ(head(wire, 2 * bytes), twice) << c.name;
        EXPECT_EQ(wire.bytes[2 * bytes], 0xEE) << c.name;

        // The decoder reads the expected bytes and not the encoder's output, so that the same
        // mistake in both directions cannot cancel out.
        Decoded host = decode(c.decoder, twice);
        EXPECT_EQ(host.answer, 2u) << c.name;
        EXPECT_EQ(host.host[0], c.decoded) << c.name;
        EXPECT_EQ(host.host[1], c.decoded) << c.name;
        EXPECT_EQ(host.host[2], 0xEEEEEEEE) << c.name;
    }
}

TEST(IsoConverters, EncodersKeepTheSignAndDropTheLowBits)
{
    // The low byte 0xFF is cut off without rounding, which would have made the first wire byte
    // 0x01. In the other direction the 16-bit value 0x8000 moves to the top of the word and stays
    // negative.
    Encoded wire = encode(isoEncodePcm24_Nch, {0xFF8000FF}, 1);
    EXPECT_EQ(head(wire, 3), (std::vector<uint8_t>{0x00, 0x80, 0xFF}));
    Decoded host = decode(isoDecodePcm16_Nch, {0x00, 0x80});
    EXPECT_EQ(host.host[0], 0x80000000);
}

// Host channel c of frame f is 0xf c 00 00 00: its top two bytes name it on the 16- and 24-bit
// wire.
std::vector<uint32_t> taggedFrames(uint32_t frames, uint32_t channels)
{
    // Frame 1, channel 3 becomes 0x13AB0000. The tag has four bits for each number, so frames and
    // channels must stay below 16 or at most reach 16 in count. The 0xAB beneath the tag shows up
    // if a converter puts the wrong byte on top.
    std::vector<uint32_t> host;
    for (uint32_t f = 0; f < frames; f++) {
        for (uint32_t c = 0; c < channels; c++)
            host.push_back((f << 28 | c << 24) + 0x00AB0000);
    }
    return host;
}

// The top byte of each wire sample of a 24-bit (3 bytes) or 16-bit (2 bytes) layout.
std::vector<uint8_t> topBytes(const Encoded& run, uint32_t samples, uint32_t bytesPerSample)
{
    // This works only for layouts whose most significant byte comes last. The tag of 24-bit sample
    // 2 is at byte 2 * 3 + 2 = 8.
    std::vector<uint8_t> top;
    for (uint32_t i = 0; i < samples; i++)
        top.push_back(run.bytes[i * bytesPerSample + bytesPerSample - 1]);
    return top;
}

// The list of top bytes must have exactly count entries, because it is compared with that many
// wire samples.
struct MapCase {
    const char* name;
    IsoConverterFunc encoder;
    uint32_t hostChannels;
    uint32_t count;
    uint32_t bytesPerSample;
    std::vector<uint8_t> top; // the wire samples written, by frame and channel
};

TEST(IsoConverters, MappingEncodersTakeTheirHostChannelsFrameByFrame)
{
    // Each entry is the frame in the high digit and the host channel in the low one. Count 8 on a
    // four-channel wire is two frames, so the second half repeats the map with 0x1 in front. For
    // 6to2, count 6 is three stereo frames, each taken from the first two channels of its own
    // six-channel host frame.
    const MapCase cases[] = {
        {"8ch 0246",
         isoEncodePcm16_8chMap02461357,
         8,
         16,
         2,
         {0x00, 0x02, 0x04, 0x06, 0x01, 0x03, 0x05, 0x07, 0x10, 0x12, 0x14, 0x16, 0x11, 0x13, 0x15,
          0x17}},
        {"0101",
         isoEncodePcm24_4chMap0101,
         4,
         8,
         3,
         {0x00, 0x01, 0x00, 0x01, 0x10, 0x11, 0x10, 0x11}},
        {"2301",
         isoEncodePcm24_4chMap2301,
         4,
         8,
         3,
         {0x02, 0x03, 0x00, 0x01, 0x12, 0x13, 0x10, 0x11}},
        {"2323",
         isoEncodePcm24_4chMap2323,
         4,
         8,
         3,
         {0x02, 0x03, 0x02, 0x03, 0x12, 0x13, 0x12, 0x13}},
        {"6to4", isoEncodePcm24_6to4ch, 6, 8, 3, {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13}},
        {"6to2", isoEncodePcm24_6to2ch, 6, 6, 3, {0x00, 0x01, 0x10, 0x11, 0x20, 0x21}},
    };
    for (const MapCase& c : cases) {
        // One host frame per wire sample is more than any of these maps reads, as each wire frame
        // has at least two samples.
        std::vector<uint32_t> host = taggedFrames(c.count, c.hostChannels);
        Encoded wire = encode(c.encoder, host, c.count);
        EXPECT_EQ(wire.answer, c.count * c.bytesPerSample) << c.name;
        EXPECT_EQ(topBytes(wire, c.count, c.bytesPerSample), c.top) << c.name;
        EXPECT_EQ(wire.bytes[c.count * c.bytesPerSample], 0xEE) << c.name;
    }
}

TEST(IsoConverters, WholeFrameMapsLeaveAPartialFrameUnwrittenButCountIt)
{
    // Count 12 is one frame of eight channels and half of another. Only 8 samples, or 16 bytes,
    // are written, yet the answer is 12 * 2 = 24. Byte 15 is the top byte of the last one, host
    // channel 7.
    std::vector<uint32_t> host = taggedFrames(2, 8);
    Encoded wire = encode(isoEncodePcm16_8chMap02461357, host, 12);
    EXPECT_EQ(wire.answer, 24u);
    EXPECT_EQ(wire.bytes[15], 0x07);
    EXPECT_EQ(wire.bytes[16], 0xEE);

    // Count 6 is one four-channel frame and two more samples: 12 bytes are written and 6 * 3 = 18
    // answered.
    Encoded mapped = encode(isoEncodePcm24_4chMap2301, taggedFrames(2, 4), 6);
    EXPECT_EQ(mapped.answer, 18u);
    EXPECT_EQ(mapped.bytes[12], 0xEE);
}

TEST(IsoConverters, SixChannelEncodersWriteTheWireSamplesOfAPartialFrame)
{
    // 6to2 with count 12: six stereo frames from six 6-channel host frames, 36 bytes.
    std::vector<uint32_t> host = taggedFrames(6, 6);
    // Byte 35 is the top byte of wire sample 11, which is channel 1 of frame 5 and so carries
    // 0x51.
    Encoded stereo = encode(isoEncodePcm24_6to2ch, host, 12, 40);
    EXPECT_EQ(stereo.answer, 36u);
    EXPECT_EQ(stereo.bytes[35], 0x51);
    EXPECT_EQ(stereo.bytes[36], 0xEE);

    // 6to4 with count 6: one whole frame and two samples of the next, read from host frame 1.
    std::vector<uint32_t> two = taggedFrames(2, 6);
    two.resize(6 + 2); // no more of the second frame may be read
    // Unlike the whole-frame maps, this encoder writes the two samples of the started frame, so
    // the 18 bytes answered are also the 18 bytes written.
    Encoded four = encode(isoEncodePcm24_6to4ch, two, 6);
    EXPECT_EQ(four.answer, 18u);
    EXPECT_EQ(topBytes(four, 6, 3), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03, 0x10, 0x11}));
    EXPECT_EQ(four.bytes[18], 0xEE);
}

// The host list gives both the expected words and, by its length, the expected answer.
struct ExpandCase {
    const char* name;
    IsoConverterFunc decoder;
    uint32_t bytes;
    std::vector<uint32_t> host;
};

// Wire sample i of the packet carries 0x0i in its top byte.
std::vector<uint8_t> numberedPcm(uint32_t bytes, uint32_t bytesPerSample)
{
    // Numbering starts at 1, so that the first sample differs from a silent channel. Bytes that do
    // not make up a whole sample stay zero: with 10 bytes and 3 per sample, the top bytes are set
    // at 2, 5 and 8.
    std::vector<uint8_t> wire(bytes, 0);
    for (uint32_t i = 0; i + bytesPerSample <= bytes; i += bytesPerSample)
        wire[i + bytesPerSample - 1] = uint8_t(i / bytesPerSample + 1);
    return wire;
}

TEST(IsoConverters, ExpandingDecodersFillWholeHostFramesAndIgnoreAPartialWireFrame)
{
    // Packet lengths are chosen against the wire frame. 15 bytes are five 24-bit samples, or two
    // stereo frames and a leftover, which give 2 * 6 = 12 host samples. 30 bytes are two
    // four-channel frames and two leftover samples, so the result equals that of 24 bytes.
    const ExpandCase cases[] = {
        {"1to2",
         isoDecodePcm16_1to2ch,
         6,
         {0x01000000, 0x01000000, 0x02000000, 0x02000000, 0x03000000, 0x03000000}},
        {"2to6",
         isoDecodePcm24_2to6ch,
         15,
         {0x01000000, 0x02000000, 0, 0, 0, 0, 0x03000000, 0x04000000, 0, 0, 0, 0}},
        {"4to6 whole",
         isoDecodePcm24_4to6ch,
         24,
         {0x01000000, 0x02000000, 0x03000000, 0x04000000, 0, 0, 0x05000000, 0x06000000, 0x07000000,
          0x08000000, 0, 0}},
        {"4to6 partial",
         isoDecodePcm24_4to6ch,
         30,
         {0x01000000, 0x02000000, 0x03000000, 0x04000000, 0, 0, 0x05000000, 0x06000000, 0x07000000,
          0x08000000, 0, 0}},
        {"24 odd byte", isoDecodePcm24_Nch, 10, {0x01000000, 0x02000000, 0x03000000}},
    };
    for (const ExpandCase& c : cases) {
        // A further case with a 16-bit decoder must be added to this condition, or its packet is
        // numbered at the wrong bytes.
        uint32_t bytesPerSample = c.decoder == isoDecodePcm16_1to2ch ? 2 : 3;
        Decoded run = decode(c.decoder, numberedPcm(c.bytes, bytesPerSample));
        EXPECT_EQ(run.answer, c.host.size()) << c.name;
        // The expectation is extended to the full buffer, so one comparison covers the converted
        // samples, the zeros in the added channels and the untouched words behind them.
        std::vector<uint32_t> expected = c.host;
        expected.resize(run.host.size(), 0xEEEEEEEE);
        EXPECT_EQ(run.host, expected) << c.name;
    }
}

TEST(IsoConverters, WithoutBuffersWriteNothingAndAnswerAsUsual)
{
    EXPECT_EQ(isoEncodePcm24_Nch(nullptr), 0u);
    EXPECT_EQ(isoDecodePcm24_4to6ch(nullptr), 0u);
    std::vector<uint8_t> packet(16, 0xEE);
    // Without a source the answer still follows from the count alone: 5 samples are 15 bytes in 24
    // bits and 10 in 16 bits, even though 5 does not fill an eight-channel frame.
    IsoConverterArgs noSource{packet.data(), nullptr, 5};
    EXPECT_EQ(isoEncodePcm24_Nch(&noSource), 15u);
    EXPECT_EQ(isoEncodePcm16_8chMap02461357(&noSource), 10u);
    EXPECT_EQ(packet, std::vector<uint8_t>(16, 0xEE));
    // 12 bytes are one frame of four 24-bit samples, which expands to 6 host samples, or six mono
    // 16-bit samples, which expand to 12.
    IsoConverterArgs noDestination{nullptr, packet.data(), 12};
    EXPECT_EQ(isoDecodePcm24_4to6ch(&noDestination), 6u);
    EXPECT_EQ(isoDecodePcm16_1to2ch(&noDestination), 12u);
}

} // namespace
