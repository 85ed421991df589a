// The bulk packet layouts as the bulk-streaming devices read and write them. Samples are 24-bit,
// kept left-aligned in 32 bits on the model's side.
#include "sim/devices/bulk_audio.h"

namespace kxsim::devices::bulkwire {

namespace {

constexpr uint32_t kOutTransposedFrames = 10;
constexpr uint32_t kOutFrameBytes = 48;
constexpr uint32_t kOutHalfBytes = 24;
constexpr uint32_t kSampleBits = 24;
constexpr uint32_t kTransposedChannels = 16;
constexpr uint32_t kBlockSamples = 32;
constexpr uint32_t kOutBlocks = 5;
constexpr uint32_t kInBlocks = 4;

// Position i of a block of n channels: frame i mod (32 / n) of the block, channel i div (32 / n).
struct BlockPlace {
    uint32_t frame;
    uint32_t channel;
};

BlockPlace blockPlace(uint32_t block, uint32_t i, uint32_t channels)
{
    uint32_t framesPerBlock = kBlockSamples / channels;
    return {block * framesPerBlock + i % framesPerBlock, i / framesPerBlock};
}

} // namespace

// Byte 24 * (c mod 2) + j of a frame holds bit 31 - j of channel c in its bit c div 2.
void readTransposedOut(std::span<const uint8_t> packet, std::vector<BulkFrame>& frames)
{
    for (uint32_t f = 0; f < kOutTransposedFrames; ++f) {
        BulkFrame frame{};
        const uint8_t* bytes = packet.data() + f * kOutFrameBytes;
        for (uint32_t c = 0; c < kTransposedChannels; ++c) {
            uint32_t sample = 0;
            for (uint32_t j = 0; j < kSampleBits; ++j) {
                uint32_t bit = bytes[kOutHalfBytes * (c % 2) + j] >> (c / 2) & 1;
                sample |= bit << (31 - j);
            }
            frame[c] = static_cast<int32_t>(sample);
        }
        frames.push_back(frame);
    }
}

// Bit b of the 24-bit sample of channel c is bit c div 2 of plane 32 * (c mod 2) + 23 - b of
// its frame; a plane is a byte (8-bit lanes, 64-byte frames) or a little-endian word (16-bit
// lanes, 128-byte frames). The spare planes are 0.
void writeTransposedIn(const BulkFrame* frames, bool sixteenBitLanes, std::span<uint8_t> packet)
{
    std::fill(packet.begin(), packet.end(), 0);
    uint32_t planeBytes = sixteenBitLanes ? 2 : 1;
    uint32_t frameCount = sixteenBitLanes ? 4 : 8;
    uint32_t channels = sixteenBitLanes ? 32 : 16;
    for (uint32_t f = 0; f < frameCount; ++f) {
        uint8_t* frame = packet.data() + f * 64 * planeBytes;
        for (uint32_t c = 0; c < channels; ++c) {
            uint32_t sample = static_cast<uint32_t>(frames[f][c]) >> 8;
            for (uint32_t b = 0; b < kSampleBits; ++b) {
                if (!(sample >> b & 1))
                    continue;
                uint32_t plane = 32 * (c % 2) + 23 - b;
                uint32_t lane = c / 2;
                frame[plane * planeBytes + lane / 8] |= static_cast<uint8_t>(1u << (lane % 8));
            }
        }
    }
}

void readBlocksOut(std::span<const uint8_t> packet, uint32_t channels,
                   std::vector<BulkFrame>& frames)
{
    uint32_t frameCount = kOutBlocks * kBlockSamples / channels;
    std::vector<BulkFrame> decoded(frameCount, BulkFrame{});
    for (uint32_t block = 0; block < kOutBlocks; ++block) {
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const uint8_t* bytes = packet.data() + 3 * (kBlockSamples * block + i);
            uint32_t value =
                uint32_t{bytes[0]} << 8 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 24;
            BlockPlace at = blockPlace(block, i, channels);
            decoded[at.frame][at.channel] = static_cast<int32_t>(value);
        }
    }
    frames.insert(frames.end(), decoded.begin(), decoded.end());
}

void writeBlocksIn(const BulkFrame* frames, uint32_t channels, std::span<uint8_t> packet)
{
    for (uint32_t block = 0; block < kInBlocks; ++block) {
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            BlockPlace at = blockPlace(block, i, channels);
            uint32_t value = static_cast<uint32_t>(frames[at.frame][at.channel]);
            uint8_t* bytes = packet.data() + 4 * (kBlockSamples * block + i);
            for (uint32_t k = 0; k < 4; ++k)
                bytes[k] = static_cast<uint8_t>(value >> (8 * k));
        }
    }
}

} // namespace kxsim::devices::bulkwire
