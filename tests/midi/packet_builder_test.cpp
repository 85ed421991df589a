// Byte streams become USB-MIDI packets: running status, System Exclusive of every length,
// real-time bytes inside other messages, refused packets offered again.
#include "midi/midi_packet_builder.h"
#include "midi/midi_ring.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Packet {
    std::array<uint8_t, 4> bytes;
    MidiPacketKind kind;
    bool operator==(const Packet&) const = default;
};

// Lets a failed comparison print packets as hex bytes with their kind instead of raw memory.
std::ostream& operator<<(std::ostream& out, const Packet& packet)
{
    char text[40];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X (kind %u)", packet.bytes[0],
                  packet.bytes[1], packet.bytes[2], packet.bytes[3], unsigned(packet.kind));
    return out << text;
}

// The builder's callback: takes packets until the budget is spent.
struct Collector {
    // The default budget is far above what any test here sends, so packets are refused only where
    // a test lowers it.
    std::vector<Packet> packets;
    int budget = 1 << 30;
};
// The callback is handed nothing but the message, so it finds its collector here. The fixture sets
// the pointer and clears it again, which allows one fixture at a time.
Collector* gCollector = nullptr;

bool collect(TgMidiMsgData* message)
{
    // A refused call lowers the budget as well: from 0 it goes to -1. Tests therefore set a new
    // budget before offering the packet again instead of adding to the old one.
    if (gCollector->budget-- <= 0)
        return false;
    EXPECT_EQ(message->mSize, 4u);
    gCollector->packets.push_back(
        {{message->mPacket[0], message->mPacket[1], message->mPacket[2], message->mPacket[3]},
         message->mKind});
    return true;
}

struct BuilderTest : ::testing::Test {
    BuilderTest() { gCollector = &collector; }
    ~BuilderTest() override { gCollector = nullptr; }
    // Each call gives a builder with no history, so neither running status nor an open SysEx
    // carries over from one case to the next.
    MidiPacketBuilder builder(ULONG cable = 0)
    {
        MidiPacketBuilder built{};
        built.init(nullptr, nullptr, collect, cable);
        return built;
    }
    Collector collector;
};

constexpr auto M = MidiPacketKind::Message;
constexpr auto S = MidiPacketKind::SysExStart;
constexpr auto C = MidiPacketKind::SysExContinue;
constexpr auto E = MidiPacketKind::SysExEnd;
constexpr auto R = MidiPacketKind::RealTime;

struct Case {
    const char* name;
    ULONG cable;
    Bytes input;
    std::vector<Packet> packets;
};

// A packet's first byte holds the cable in the upper half and the Code Index Number in the lower,
// so C5 on cable 1 gives 0x1C. A SysEx that fits one packet counts as a plain message: F0 01 F7
// becomes 07 F0 01 F7 of kind M. A longer one opens with kind S and closes with kind E, whose
// number tells how many bytes the last packet carries: 05 for F7 alone, 06 for two bytes, 07 for
// three.
const Case kCases[] = {
    {"running status",
     0,
     {0x90, 0x3C, 0x64, 0x3E, 0x64},
     {{{0x09, 0x90, 0x3C, 0x64}, M}, {{0x09, 0x90, 0x3E, 0x64}, M}}},
    {"program change on cable 1", 1, {0xC5, 0x10}, {{{0x1C, 0xC5, 0x10, 0x00}, M}}},
    {"channel pressure keeps running status",
     0,
     {0xD2, 0x10, 0x11},
     {{{0x0D, 0xD2, 0x10, 0x00}, M}, {{0x0D, 0xD2, 0x11, 0x00}, M}}},
    {"sysex of four data bytes",
     0,
     {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
     {{{0x04, 0xF0, 0x7E, 0x7F}, S}, {{0x07, 0x09, 0x01, 0xF7}, E}}},
    {"empty sysex", 0, {0xF0, 0xF7}, {{{0x06, 0xF0, 0xF7, 0x00}, M}}},
    {"sysex of one data byte", 0, {0xF0, 0x01, 0xF7}, {{{0x07, 0xF0, 0x01, 0xF7}, M}}},
    {"sysex of two data bytes",
     0,
     {0xF0, 0x01, 0x02, 0xF7},
     {{{0x04, 0xF0, 0x01, 0x02}, S}, {{0x05, 0xF7, 0x00, 0x00}, E}}},
    {"sysex of three data bytes",
     0,
     {0xF0, 0x01, 0x02, 0x03, 0xF7},
     {{{0x04, 0xF0, 0x01, 0x02}, S}, {{0x06, 0x03, 0xF7, 0x00}, E}}},
    {"sysex of five data bytes",
     0,
     {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7},
     {{{0x04, 0xF0, 0x01, 0x02}, S}, {{0x04, 0x03, 0x04, 0x05}, C}, {{0x05, 0xF7, 0, 0}, E}}},
    {"clock inside a sysex",
     0,
     {0xF0, 0x01, 0xF8, 0x02, 0x03, 0xF7},
     {{{0x0F, 0xF8, 0, 0}, R}, {{0x04, 0xF0, 0x01, 0x02}, S}, {{0x06, 0x03, 0xF7, 0}, E}}},
    {"clock inside a note",
     0,
     {0x90, 0x3C, 0xF8, 0x64},
     {{{0x0F, 0xF8, 0, 0}, R}, {{0x09, 0x90, 0x3C, 0x64}, M}}},
    {"a status byte ends an open sysex",
     0,
     {0xF0, 0x01, 0x02, 0x03, 0x80, 0x40, 0x00},
     {{{0x04, 0xF0, 0x01, 0x02}, S}, {{0x06, 0x03, 0xF7, 0}, E}, {{0x08, 0x80, 0x40, 0x00}, M}}},
    {"song position and song select",
     0,
     {0xF2, 0x01, 0x02, 0xF3, 0x05},
     {{{0x03, 0xF2, 0x01, 0x02}, M}, {{0x02, 0xF3, 0x05, 0x00}, M}}},
    {"tune request", 0, {0xF6}, {{{0x05, 0xF6, 0, 0}, M}}},
    {"system common cancels running status",
     0,
     {0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x64},
     {{{0x09, 0x90, 0x3C, 0x64}, M}, {{0x05, 0xF6, 0, 0}, M}}},
    {"data without status", 0, {0x3C, 0x64}, {}},
};

TEST_F(BuilderTest, BuildsThePacketsOfEachByteStream)
{
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        // The collector is shared by all rows, so packets of the previous one have to go first.
        collector.packets.clear();
        MidiPacketBuilder built = builder(test.cable);
        // All bytes must be reported as used, even those that give no packet, such as data without
        // a status. A smaller count would mean a refusal.
        EXPECT_EQ(built.parseBytes(test.input.data(), ULONG(test.input.size())), test.input.size());
        EXPECT_EQ(collector.packets, test.packets);
    }
}

TEST_F(BuilderTest, SysExOfEveryLengthCarriesItsBytesInOrder)
{
    for (size_t length = 0; length < 40; ++length) {
        SCOPED_TRACE(length);
        collector.packets.clear();
        Bytes input{0xF0};
        for (size_t i = 0; i < length; ++i)
            input.push_back(uint8_t(i + 1));
        input.push_back(0xF7);
        MidiPacketBuilder built = builder();
        built.parseBytes(input.data(), ULONG(input.size()));
        // The bytes that each Code Index Number carries, in a row, give the message back.
        static constexpr int kCarried[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
        // Rebuilds the input without the zero padding. For three data bytes, 04 F0 01 02 gives
        // three bytes and 06 03 F7 00 gives two, which makes F0 01 02 03 F7 again.
        Bytes carried;
        for (auto& packet : collector.packets)
            for (int i = 0; i < kCarried[packet.bytes[0] & 0xF]; ++i)
                carried.push_back(packet.bytes[1 + i]);
        EXPECT_EQ(carried, input);
        // The message has length + 2 bytes at three to a packet, rounded up by the other 2. Two
        // data bytes make (2 + 4) / 3 = 2 packets, one makes 5 / 3 = 1.
        EXPECT_EQ(collector.packets.size(), std::max<size_t>(1, (length + 2 + 2) / 3));
    }
}

TEST_F(BuilderTest, ARefusedPacketIsBuiltAgainFromTheRest)
{
    MidiPacketBuilder built = builder();
    const Bytes input{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64};
    collector.budget = 1;
    // The first note uses up the budget and the second is refused at its last byte, index 5, so
    // five bytes count as used. The builder still holds 90 3E, and the caller need only offer the
    // remaining byte again, as the next call does.
    EXPECT_EQ(built.parseBytes(input.data(), 6), 5u); // the second note's last byte
    collector.budget = 1;
    EXPECT_EQ(built.parseBytes(input.data() + 5, 1), 1u);
    EXPECT_EQ(collector.packets,
              (std::vector<Packet>{{{0x09, 0x90, 0x3C, 0x64}, M}, {{0x09, 0x90, 0x3E, 0x64}, M}}));
}

TEST_F(BuilderTest, ARefusedSysExEndIsSentByTheNextFlush)
{
    MidiPacketBuilder built = builder();
    const Bytes input{0xF0, 0x01, 0x02, 0x03};
    // F0 01 02 goes out as a full packet, while 03 stays in the builder and waits for more.
    built.parseBytes(input.data(), 4);
    collector.budget = 0;
    // The flush tries to send 03 with a closing F7. After the refusal the SysEx must stay open
    // with 03 kept, or the next flush would have nothing to send.
    EXPECT_FALSE(built.flushSysEx());
    collector.budget = 1;
    EXPECT_TRUE(built.flushSysEx());
    // The budget is spent by now, so a packet offered here would be refused. The true answer shows
    // that none was.
    EXPECT_TRUE(built.flushSysEx()); // nothing open any more
    ASSERT_EQ(collector.packets.size(), 2u);
    EXPECT_EQ(collector.packets[1], (Packet{{0x06, 0x03, 0xF7, 0x00}, E}));
}

TEST(MidiRing, StoresWhatFitsAndTakesWhatIsThere)
{
    kxsim::World world;
    auto* ring = new MidiRing;
    ring->clear();
    // Leaves exactly 8 bytes free, so the ten bytes below fit only in part. That 8 of them are
    // stored also shows that the ring can be filled to its last byte.
    std::vector<UCHAR> big(MidiRing::kSize - 8, 0x11);
    EXPECT_EQ(ring->put(big.data(), ULONG(big.size())), big.size());
    const UCHAR ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring->put(ten, 10), 8u);
    EXPECT_EQ(ring->put(nullptr, 4), 0u);
    // Without a target the bytes are dropped but still counted. This takes the whole big block and
    // the first 6 of the 8 stored bytes, which leaves 7 and 8.
    EXPECT_EQ(ring->get(nullptr, ULONG(big.size()) + 6), big.size() + 6);
    UCHAR out[4] = {};
    // Four are asked for and two are there; a short read gives what it has.
    EXPECT_EQ(ring->get(out, 4), 2u); // across the wrap
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 8);
    // The ring is empty again, so all ten fit and the next read starts with 1, 2, 3, 4.
    EXPECT_EQ(ring->put(ten, 10), 10u);
    EXPECT_EQ(ring->get(out, 4), 4u);
    EXPECT_EQ(out[3], 4);
    delete ring;
}

} // namespace
