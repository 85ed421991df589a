#include "asio/driver/client_rings.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 256;
constexpr uint64_t kOwnTag = 0x1234;

// A left-aligned input sample that names its frame and channel.
int32_t inputSample(uint32_t frame, uint32_t channel)
{
    return static_cast<int32_t>((frame << 16 | channel << 8 | 0x80) << 8);
}

// The kernel's side: an input ring as the real-time thread writes it, and the client attached at
// the ring's current write position.
class ClientRingsTest : public ::testing::Test {
protected:
    void attach(uint32_t inputChannels, uint32_t outputChannels, uint32_t startPosition)
    {
        inputShape = input->init(inputChannels, 48000);
        input->storeWritePosition(startPosition);
        rings->setInputRing(input.get());
        AudioSMClient& own = rings->ownBlock();
        outputShape = own.mRing.init(outputChannels, 48000);
        own.mRing.storeWritePosition(startPosition);
        own.rtsFramePosIn = static_cast<int32_t>(startPosition);
        own.mTriggerFrames = kFrames;
    }

    // The kernel delivers `frames` frames of the test pattern, numbered from `first`.
    void deliver(uint32_t first, uint32_t frames)
    {
        std::vector<int32_t> samples;
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < inputShape.channels; ++c)
                samples.push_back(inputSample(first + f, c));
        }
        input->write(inputShape, samples.data(), frames, 0);
    }

    // The sample of frame `frame`, channel `channel` at ring position `position` of a ring.
    static int32_t ringSample(const AudioSM& ring, const AudioRingGeometry& shape,
                              uint32_t position, uint32_t channel)
    {
        return ring.mSamples[(position % shape.maxFrames) * shape.channels + channel];
    }

    long overrunLines() const
    {
        std::vector<std::string> lines = world.log();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("ASIO availableFrames > uMaxFrames") != std::string::npos;
        });
    }

    kxsim::World world;
    std::unique_ptr<AudioSM> input = std::make_unique<AudioSM>();
    std::unique_ptr<KxClientRings> rings = std::make_unique<KxClientRings>(kOwnTag);
    AudioRingGeometry inputShape{};
    AudioRingGeometry outputShape{};
};

struct RingCase {
    uint32_t channels;
    std::vector<uint32_t> active; // the channels the host uses
};

class RingRoundTripTest : public ClientRingsTest, public ::testing::WithParamInterface<RingCase> {};

// Each buffer starts 100 frames before the end of the ring, so that both directions wrap.
TEST_P(RingRoundTripTest, InputAndOutputFramesCrossTheRingsEnd)
{
    const RingCase& c = GetParam();
    uint32_t maxFrames = AudioRingGeometry::forChannels(c.channels).maxFrames;
    uint32_t start = 3 * maxFrames - 100;
    attach(c.channels, c.channels, start);
    KxChannelBuffers inputs(false), outputs(true);
    inputs.allocate(c.channels, kFrames, true);
    outputs.allocate(c.channels, kFrames, true);

    deliver(0, kFrames);
    ASSERT_EQ(rings->availableFrames(), kFrames);
    rings->readInputs(inputs, 1);
    EXPECT_EQ(rings->availableFrames(), 0u);
    for (uint32_t channel : c.active) {
        const int32_t* host = inputs.channelBuffer(1, channel, false);
        for (uint32_t f = 0; f < kFrames; ++f)
            ASSERT_EQ(host[f], inputSample(f, channel)) << "channel " << channel << " frame " << f;
    }

    // The host answers on its active channels only; the others stay silent.
    for (uint32_t channel : c.active) {
        int32_t* host = outputs.channelBuffer(1, channel, false);
        for (uint32_t f = 0; f < kFrames; ++f)
            host[f] = inputSample(f, channel);
    }
    constexpr uint32_t kLead = 40;
    rings->writeOutputs(outputs, 1, kLead);
    const AudioSM& own = rings->ownBlock().mRing;
    EXPECT_EQ(own.loadWritePosition(), start + kFrames);
    EXPECT_EQ(own.mWriteLead, kLead);
    for (uint32_t f = 0; f < kFrames; ++f) {
        for (uint32_t channel = 0; channel < c.channels; ++channel) {
            bool active = std::find(c.active.begin(), c.active.end(), channel) != c.active.end();
            int32_t want = active ? inputSample(f, channel) >> 8 : 0;
            ASSERT_EQ(ringSample(own, outputShape, start + kLead + f, channel), want)
                << "channel " << channel << " frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, RingRoundTripTest,
                         ::testing::Values(RingCase{1, {0}}, RingCase{2, {0, 1}},
                                           RingCase{6, {1, 4}}, RingCase{8, {7, 0, 3}},
                                           RingCase{32, {31}}));

TEST_F(ClientRingsTest, AClientAWholeRingBehindSkipsOneRing)
{
    attach(2, 2, 0);
    uint32_t maxFrames = inputShape.maxFrames;
    input->write(inputShape, nullptr, maxFrames + 1, 0);
    EXPECT_EQ(rings->availableFrames(), 1u);
    EXPECT_EQ(rings->ownBlock().rtsFramePosIn, static_cast<int32_t>(maxFrames));
    EXPECT_EQ(rings->ownBlock().mRing.loadWritePosition(), maxFrames);
    EXPECT_EQ(overrunLines(), 1);
    EXPECT_EQ(rings->availableFrames(), 1u);
    EXPECT_EQ(overrunLines(), 1);
}

TEST_F(ClientRingsTest, NothingIsAvailableWhileDetachedOrUnmapped)
{
    attach(2, 2, 0);
    deliver(0, kFrames);
    rings->ownBlock().rtsFramePosIn = -1;
    EXPECT_EQ(rings->availableFrames(), 0u);
    rings->ownBlock().rtsFramePosIn = 0;
    rings->setInputRing(nullptr);
    EXPECT_EQ(rings->availableFrames(), 0u);
    KxChannelBuffers inputs(false);
    inputs.allocate(2, kFrames, true);
    rings->readInputs(inputs, 0);
    EXPECT_EQ(rings->ownBlock().rtsFramePosIn, 0); // nothing read
}

TEST_F(ClientRingsTest, InputOwnedByAnotherClientReadsAsSilence)
{
    struct Case {
        uint64_t owner, tag;
        bool silent;
    };
    for (Case c : {Case{0, 0, false}, Case{77, kOwnTag, false}, Case{77, 0xFFFFFFFF00001234, false},
                   Case{77, 0x999, true}}) {
        attach(2, 2, 0);
        input->mInputOwner = c.owner;
        input->mInputOwnerTag = c.tag;
        deliver(0, kFrames);
        KxChannelBuffers inputs(false);
        inputs.allocate(2, kFrames, true);
        rings->readInputs(inputs, 0);
        EXPECT_EQ(inputs.channelBuffer(0, 1, false)[9], c.silent ? 0 : inputSample(9, 1))
            << c.owner << " " << c.tag;
        EXPECT_EQ(rings->ownBlock().rtsFramePosIn, static_cast<int32_t>(kFrames));
    }
}

// A ring of another shape than the channel set moves silence and runs past no buffer.
TEST_F(ClientRingsTest, ChannelCountsThatDifferFromTheRingMoveSilence)
{
    attach(8, 8, 0);
    deliver(0, kFrames);
    KxChannelBuffers inputs(false), outputs(true);
    inputs.allocate(2, kFrames, true);
    outputs.allocate(2, kFrames, true);
    inputs.scratch()[0] = 5;
    rings->readInputs(inputs, 0);
    EXPECT_EQ(inputs.channelBuffer(0, 0, false)[0], 0);
    EXPECT_EQ(rings->ownBlock().rtsFramePosIn, static_cast<int32_t>(kFrames));

    outputs.channelBuffer(0, 0, false)[0] = 0x100;
    rings->writeOutputs(outputs, 0, 0);
    EXPECT_EQ(rings->ownBlock().mRing.loadWritePosition(), kFrames);
    EXPECT_EQ(rings->ownBlock().mRing.mSamples[0], 0);

    KxChannelBuffers none(false); // a stream without inputs still advances
    none.allocate(0, kFrames, true);
    rings->readInputs(none, 0);
    EXPECT_EQ(rings->ownBlock().rtsFramePosIn, static_cast<int32_t>(2 * kFrames));
}

} // namespace
