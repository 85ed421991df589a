// The audio side of the bulk-streaming device models. Audio crosses in 512-byte bulk packets:
// the device takes an OUT packet only when its playback FIFO has room for the packet's frames and
// gives an IN packet only when its capture FIFO holds a packet's frames, so both streams follow
// the device's own clock. Each OUT packet also carries a MIDI byte and a control byte, which the
// model records; a keep-alive endpoint takes the host's empty isochronous packets.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "sim/devices/device_parts.h"

namespace kxsim::devices {

// How samples lie in a packet: bit planes of 8 or 16 channels per byte or word, or blocks of
// plain 24-bit (OUT) and 32-bit (IN) samples, channel by channel.
enum class BulkWire : uint8_t { BitTransposed, PcmBlocks };

struct BulkAudioSide {
    uint8_t outEndpoint = 0;
    uint8_t inEndpoint = 0;
    uint8_t keepAliveEndpoint = 0;
    BulkWire wire = BulkWire::BitTransposed;
    // Bit-transposed rows: the channels that the device plays and captures. Block rows carry
    // 32, 16 or 8 channels both ways, by the rate.
    uint8_t outChannels = 8;
    uint8_t inChannels = 8;
    uint32_t rate = 44100; // until the host sets another
    // Each FIFO holds this many milliseconds at the current rate, and two packets more; playback
    // starts once the FIFO holds half of that.
    uint32_t fifoMs = 2;

    bool any() const { return outEndpoint || inEndpoint; }
};

inline constexpr size_t kBulkWirePacketBytes = 512;
inline constexpr uint32_t kBulkWireMaxChannels = 32;
inline constexpr uint8_t kBulkFormatRequest = 0x49;
inline constexpr uint8_t kBulkFormatEightBitLanes = 0x20; // clear: 16-bit lanes, 32 channels

using BulkFrame = std::array<int32_t, kBulkWireMaxChannels>; // left-aligned 24-bit samples

// The packet layouts, as the device reads and writes them.
namespace bulkwire {
// OUT: 10 frames of 16 channels in bytes 0..479.
void readTransposedOut(std::span<const uint8_t> packet, std::vector<BulkFrame>& frames);
// IN: 8 frames of 16 channels (8-bit lanes) or 4 frames of 32 (16-bit lanes).
void writeTransposedIn(const BulkFrame* frames, bool sixteenBitLanes, std::span<uint8_t> packet);
// OUT: 160 packed 24-bit samples of the given channels in bytes 0..479.
void readBlocksOut(std::span<const uint8_t> packet, uint32_t channels,
                   std::vector<BulkFrame>& frames);
// IN: 128 32-bit samples of the given channels.
void writeBlocksIn(const BulkFrame* frames, uint32_t channels, std::span<uint8_t> packet);
} // namespace bulkwire

class BulkAudioEngine {
public:
    BulkAudioEngine(const BulkAudioSide& side, DeviceClock& clock);

    bool handles(uint8_t endpoint) const;
    // At the bus time of each packet. False: NAK, the host tries again later.
    bool takePacket(uint8_t endpoint, std::span<const uint8_t> data);
    bool givePacket(uint8_t endpoint, std::span<uint8_t> room, size_t& given);
    // The format register; false for any other request.
    bool vendorRequest(uint8_t request, bool in, uint16_t value, std::vector<uint8_t>& reply);
    void startOfFrame();

    // Test side.
    uint8_t formatRegister() const { return mFormat; }
    uint32_t outChannels() const;
    uint32_t inWireChannels() const;
    uint32_t outFramesPerPacket() const;
    uint32_t inFramesPerPacket() const;
    uint32_t fifoFrames() const;
    uint64_t framesPlayed() const { return mFramesPlayed; }
    uint64_t framesCaptured() const { return mFramesCaptured; }
    uint64_t underruns() const { return mUnderruns; }
    uint64_t overruns() const { return mOverruns; }
    uint64_t outPackets() const { return mOutPackets; }
    uint64_t badControlPackets() const { return mBadControlPackets; }
    uint64_t keepAlivePackets() const { return mKeepAlivePackets; }
    const std::vector<uint8_t>& midiBytes() const { return mMidi; }
    const std::vector<uint8_t>& controlBytes() const { return mControl; } // each change
    // Every frame played while switched on.
    void recordPlayback(bool on) { mRecordPlayback = on; }
    const std::vector<BulkFrame>& played() const { return mPlayed; }
    // What was played since the last take, given up by the model.
    std::vector<BulkFrame> takePlayed() { return std::exchange(mPlayed, {}); }

private:
    void play(uint32_t frames);
    void capture(uint32_t frames, const std::vector<BulkFrame>& played);
    void takeSideBytes(std::span<const uint8_t> data);

    BulkAudioSide mSide;
    DeviceClock& mClock;
    uint8_t mFormat = kBulkFormatEightBitLanes;
    std::deque<BulkFrame> mPlayback;
    std::deque<BulkFrame> mCapture;
    bool mPlaying = false;
    bool mCapturing = false; // from the first IN packet the host asked for
    uint64_t mFramesPlayed = 0;
    uint64_t mFramesCaptured = 0;
    uint64_t mUnderruns = 0;
    uint64_t mOverruns = 0;
    uint64_t mOutPackets = 0;
    uint64_t mBadControlPackets = 0;
    uint64_t mKeepAlivePackets = 0;
    std::vector<uint8_t> mMidi;
    std::vector<uint8_t> mControl;
    bool mRecordPlayback = false;
    std::vector<BulkFrame> mPlayed;
};

} // namespace kxsim::devices
