// The three sets give the same bytes and samples as the portable set for random packets in every
// slot, and write nothing outside what they own.

#include "tests/kernel/convert/converter_sets.h"

#include <gtest/gtest.h>

namespace {

// Random packets go through the same slot of each set, and the first set's output is the reference
// for the others. decode() and encode() wrap one call each: they place the destination in a
// GuardedBuffer, check that nothing around it was touched and return bytes, carried sample and
// answer as one Output. Encoders are run as a stream, each packet starting from the sample its own
// set carried out of the last one.
constexpr uint32_t PACKETS = 24;

struct Output {
    std::vector<uint8_t> bytes;
    uint32_t carried;
    uint32_t answer;
};

Output decode(DMAConverterFunc convert, const std::vector<uint8_t>& packet, uint32_t count)
{
    GuardedBuffer host(count * 4);
    DMAConverterArgs args{packet.data(), host.data(), nullptr, {}};
    uint32_t answer = convert(&args);
    EXPECT_TRUE(host.guardsIntact());
    // Decoders get no carried sample; the constant 0 lets the comparison of carried values run for
    // both kinds of slot.
    return {host.contents(), 0, answer};
}

// The packet starts with a pattern, so that the bytes outside the sample area can be checked.
Output encode(DMAConverterFunc convert, const std::vector<uint8_t>& host, uint32_t carried)
{
    GuardedBuffer packet(512);
    // The record points at the by-value parameter, so the converter's update stays local until it
    // is returned in the Output.
    DMAConverterArgs args{host.data(), packet.data(), &carried, {}};
    uint32_t answer = convert(&args);
    EXPECT_TRUE(packet.guardsIntact());
    std::vector<uint8_t> bytes = packet.contents();
    for (uint32_t i = OUT_SAMPLE_BYTES; i < 512; i++)
        EXPECT_EQ(bytes[i], GuardedBuffer::PATTERN) << "byte " << i;
    return {bytes, carried, answer};
}

TEST(BulkConverterSets, AgreeBitForBitOnRandomPacketsInEverySlot)
{
    std::vector<NamedSet> sets = converterSets();
    for (uint32_t slot = 0; slot < DMA_CONVERTER_SLOTS; slot++) {
        SlotShape shape = slotShape(slot);
        // Seeding with the slot number gives the same packets on each run, so a failure can be
        // repeated from its trace.
        std::mt19937 random(slot);
        // One carried sample per set, so that a wrong one goes on through that set's later packets
        // and is not replaced by the reference's.
        uint32_t carried[3] = {};
        for (uint32_t p = 0; p < PACKETS; p++) {
            // Exactly the bytes the converter may read, so that reading more is caught.
            std::vector<uint8_t> input = randomBytes(random, shape.decoder ? 512 : shape.count);
            Output expected{};
            for (size_t s = 0; s < sets.size(); s++) {
                DMAConverterFunc convert = sets[s].table.slot[slot];
                if (!convert)
                    continue;
                SCOPED_TRACE(std::string(sets[s].name) + " slot " + std::to_string(slot) +
                             " packet " + std::to_string(p));
                Output out = shape.decoder ? decode(convert, input, shape.count)
                                           : encode(convert, input, carried[s]);
                carried[s] = out.carried;
                EXPECT_EQ(out.answer, shape.count);
                // Set 0 runs first and fills the reference; this needs its slots to be filled,
                // which the last test checks.
                if (s == 0)
                    expected = out;
                EXPECT_EQ(out.bytes, expected.bytes);
                EXPECT_EQ(out.carried, expected.carried);
            }
        }
    }
}

TEST(BulkConverterSets, DecodedSamplesHaveTheirLowByteClear)
{
    std::vector<NamedSet> sets = converterSets();
    std::mt19937 random(7);
    std::vector<uint8_t> packet = randomBytes(random, 512);
    for (const NamedSet& set : sets) {
        for (uint32_t slot = DMA_SLOT_DECODER_8BIT_LANES; slot < DMA_SLOT_ENCODER; slot++) {
            Output out = decode(set.table.slot[slot], packet, slotShape(slot).count);
            // Samples are stored little-endian, so bytes 0, 4, 8 and so on are the low bytes.
            for (size_t i = 0; i < out.bytes.size(); i += 4)
                ASSERT_EQ(out.bytes[i], 0) << set.name << " slot " << slot << " sample " << i / 4;
        }
    }
}

TEST(BulkConverterSets, LevelTwoLeavesTheWideEncodersEmpty)
{
    std::vector<NamedSet> sets = converterSets();
    for (uint32_t slot = 0; slot < DMA_CONVERTER_SLOTS; slot++) {
        bool wide = slot >= 26 && slot <= 29;
        EXPECT_NE(sets[0].table.slot[slot], nullptr) << slot;
        // The second set has no converter in slots 26 to 29 and must have one in the others;
        // whoever calls through this table has to test the pointer first.
        EXPECT_EQ(sets[1].table.slot[slot] == nullptr, wide) << slot;
        EXPECT_NE(sets[2].table.slot[slot], nullptr) << slot;
    }
}

} // namespace
