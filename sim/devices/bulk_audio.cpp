/*
 * Models the audio of a bulk-streaming device as two frame FIFOs, one filled by OUT packets and
 * one emptied by IN packets. Once per bus frame, startOfFrame asks the clock how many samples are
 * due; play takes that many frames from the playback FIFO, and capture loops them back, or
 * generates a signal, into the capture FIFO. Refusing a packet is the flow control: the host tries
 * again and so follows the device's rate.
 */
#include "sim/devices/bulk_audio.h"

#include <algorithm>

#include "sim/devices/audio_side.h"

namespace kxsim::devices {

namespace {
constexpr size_t kMidiByte = 480;
constexpr size_t kControlByte = 481;
constexpr uint8_t kNoMidi = 0xFD;
constexpr uint8_t kControlBits = 0x18;
constexpr uint32_t kBlockOutSamples = 160;
constexpr uint32_t kBlockInSamples = 128;
constexpr uint32_t kTransposedOutFrames = 10;
constexpr uint32_t kTransposedOutChannels = 16;

// The block rows carry fewer channels at the higher rates.
uint32_t blockChannels(uint32_t rate)
{
    // At 44100 this gives 32 channels, at 88200 16 and at 176400 8. Each divides a packet's
    // samples evenly: 5, 10 or 20 frames OUT and 4, 8 or 16 IN.
    return rate >= 176400 ? 8 : rate >= 88200 ? 16 : 32;
}
} // namespace

BulkAudioEngine::BulkAudioEngine(const BulkAudioSide& side, DeviceClock& clock)
    : mSide(side), mClock(clock)
{
    if (mClock.rate() == 0)
        mClock.setRate(side.rate);
}

bool BulkAudioEngine::handles(uint8_t endpoint) const
{
    // An endpoint that the row lacks is 0, so without the first test endpoint 0 would match it.
    return endpoint && (endpoint == mSide.outEndpoint || endpoint == mSide.inEndpoint ||
                        endpoint == mSide.keepAliveEndpoint);
}

uint32_t BulkAudioEngine::outChannels() const
{
    return mSide.wire == BulkWire::PcmBlocks ? blockChannels(mClock.rate()) : mSide.outChannels;
}

uint32_t BulkAudioEngine::inWireChannels() const
{
    if (mSide.wire == BulkWire::PcmBlocks)
        return blockChannels(mClock.rate());
    return mFormat & kBulkFormatEightBitLanes ? 16 : 32;
}

uint32_t BulkAudioEngine::outFramesPerPacket() const
{
    return mSide.wire == BulkWire::PcmBlocks ? kBlockOutSamples / outChannels()
                                             : kTransposedOutFrames;
}

uint32_t BulkAudioEngine::inFramesPerPacket() const
{
    if (mSide.wire == BulkWire::PcmBlocks)
        return kBlockInSamples / inWireChannels();
    return mFormat & kBulkFormatEightBitLanes ? 8 : 4;
}

uint32_t BulkAudioEngine::fifoFrames() const
{
    uint32_t packets = std::max(outFramesPerPacket(), inFramesPerPacket());
    // With 44100 Hz, 2 ms and bit-transposed packets this is 88 + 2 * 10 = 108 frames; the limit
    // moves with the rate.
    return mClock.rate() * mSide.fifoMs / 1000 + 2 * packets;
}

bool BulkAudioEngine::takePacket(uint8_t endpoint, std::span<const uint8_t> data)
{
    if (endpoint == mSide.keepAliveEndpoint) {
        ++mKeepAlivePackets;
        return true;
    }
    // This test also keeps the decoders and the side bytes at 480 and 481 within the data.
    if (data.size() < kBulkWirePacketBytes)
        return true; // not audio: taken and dropped
    // With a limit of 108 and 10 frames a packet, 98 waiting frames still let one in and 99 do
    // not. Nothing has been stored yet, so a refused packet that comes again leaves its MIDI byte
    // only once.
    if (mPlayback.size() + outFramesPerPacket() > fifoFrames())
        return false;
    std::vector<BulkFrame> frames;
    if (mSide.wire == BulkWire::PcmBlocks)
        bulkwire::readBlocksOut(data, outChannels(), frames);
    else
        bulkwire::readTransposedOut(data, frames);
    mPlayback.insert(mPlayback.end(), frames.begin(), frames.end());
    takeSideBytes(data);
    ++mOutPackets;
    return true;
}

void BulkAudioEngine::takeSideBytes(std::span<const uint8_t> data)
{
    if (data[kMidiByte] != kNoMidi)
        mMidi.push_back(data[kMidiByte]);
    uint8_t control = data[kControlByte];
    // Both bits must be set: 0x1F passes, 0x10 counts as bad.
    if ((control & kControlBits) != kControlBits)
        ++mBadControlPackets;
    if (mControl.empty() || mControl.back() != control)
        mControl.push_back(control);
}

bool BulkAudioEngine::givePacket(uint8_t endpoint, std::span<uint8_t> room, size_t& given)
{
    // Set before the checks, so that the first request starts the capture although it finds the
    // FIFO empty and is refused.
    mCapturing = true;
    uint32_t frames = inFramesPerPacket();
    given = 0;
    if (endpoint != mSide.inEndpoint || room.size() < kBulkWirePacketBytes ||
        mCapture.size() < frames)
        return false;
    std::vector<BulkFrame> packetFrames(mCapture.begin(), mCapture.begin() + frames);
    mCapture.erase(mCapture.begin(), mCapture.begin() + frames);
    std::span<uint8_t> packet = room.first(kBulkWirePacketBytes);
    if (mSide.wire == BulkWire::PcmBlocks)
        bulkwire::writeBlocksIn(packetFrames.data(), inWireChannels(), packet);
    else
        bulkwire::writeTransposedIn(packetFrames.data(), !(mFormat & kBulkFormatEightBitLanes),
                                    packet);
    given = kBulkWirePacketBytes;
    return true;
}

bool BulkAudioEngine::vendorRequest(uint8_t request, bool in, uint16_t value,
                                    std::vector<uint8_t>& reply)
{
    if (request != kBulkFormatRequest)
        return false;
    if (in)
        reply = {mFormat};
    else
        mFormat = static_cast<uint8_t>(value);
    return true;
}

void BulkAudioEngine::startOfFrame()
{
    play(mClock.samplesThisFrame());
}

void BulkAudioEngine::play(uint32_t frames)
{
    if (!mPlaying && mSide.outEndpoint && mPlayback.size() >= fifoFrames() / 2)
        mPlaying = true;
    std::vector<BulkFrame> played(frames, BulkFrame{});
    if (mPlaying) {
        uint32_t have = static_cast<uint32_t>(std::min<size_t>(frames, mPlayback.size()));
        std::copy_n(mPlayback.begin(), have, played.begin());
        mPlayback.erase(mPlayback.begin(), mPlayback.begin() + have);
        // A short call counts as one underrun however many frames are missing; those stay silent
        // and still count as played.
        mUnderruns += have < frames ? 1 : 0;
        mFramesPlayed += frames;
        if (mRecordPlayback)
            mPlayed.insert(mPlayed.end(), played.begin(), played.end());
    }
    if (mSide.inEndpoint && mCapturing)
        capture(frames, played);
}

// The played channels loop back into the inputs of the same number; inputs beyond the outputs
// carry the generated signal.
void BulkAudioEngine::capture(uint32_t frames, const std::vector<BulkFrame>& played)
{
    // A bit-transposed OUT packet decodes to 16 channels, so no more than that can loop.
    uint32_t looped = std::min(outChannels(), kTransposedOutChannels);
    if (mSide.wire == BulkWire::PcmBlocks)
        looped = outChannels();
    uint32_t inputs =
        mSide.wire == BulkWire::PcmBlocks ? inWireChannels() : uint32_t{mSide.inChannels};
    for (uint32_t f = 0; f < frames; ++f) {
        BulkFrame frame{};
        for (uint32_t c = 0; c < inputs && c < kBulkWireMaxChannels; ++c) {
            int32_t sample = c < looped && mSide.outEndpoint
                                 ? played[f][c]
                                 : generatedSample(mFramesCaptured + f, c);
            frame[c] = static_cast<int32_t>(static_cast<uint32_t>(sample) & 0xFFFFFF00u);
        }
        // A full FIFO drops the new frame and keeps the older ones. mFramesCaptured advances all
        // the same, so the generated signal keeps its place in time.
        if (mCapture.size() >= fifoFrames())
            ++mOverruns;
        else
            mCapture.push_back(frame);
    }
    mFramesCaptured += frames;
}

} // namespace kxsim::devices
