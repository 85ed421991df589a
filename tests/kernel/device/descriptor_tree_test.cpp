// The descriptor walk: which descriptors become objects of the tree, and how alternate settings
// are merged.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/device/usb_descriptors.h"
#include "kxsim/world.h"
#include "tests/kernel/device/descriptor_builder.h"

namespace {

// Checks the object tree that USBConfiguration::parse makes of hand-built descriptor bytes. Tests
// chain a ConfigBuilder, pass its bytes to the parse() helper and look at the interfaces,
// alternates and endpoints that result. The returned ConfigPtr owns the tree and releases it
// through destroy(), not delete; interface and endpoint pointers taken from it are borrowed and
// end with it. The fixture's world outlives the pointers held in a test body, so its final checks
// run after the tree is gone.
struct Destroy {
    void operator()(KeObject* object) const { object->destroy(); }
};
using ConfigPtr = std::unique_ptr<USBConfiguration, Destroy>;

constexpr UsbId kPlainDevice{0x1234, 0x5678};

// Callers often pass a temporary vector that is gone by the time they inspect the result, so the
// tree must not point back into the input. A wrong parse result is recorded but the object is
// still returned, so a configuration that failed to parse is destroyed like the others.
ConfigPtr parse(const std::vector<uint8_t>& bytes, bool expectSuccess = true)
{
    ConfigPtr config(new USBConfiguration());
    KeByteReader reader(bytes.data(), ULONG(bytes.size()));
    EXPECT_EQ(config->parse(reader, kPlainDevice), expectSuccess);
    return config;
}

class DescriptorTree : public ::testing::Test {
protected:
    kxsim::World world;
};

// All three sets parse successfully; only the number of interfaces differs. In the last one
// interface 0 ends at the first association, the configuration skips the second, and interface 1
// is still found.
TEST_F(DescriptorTree, OneAssociationBeforeAnInterfaceIsSkippedTwoEndTheWalk)
{
    EXPECT_EQ(parse(ConfigBuilder().association().audioControl(0).bytes())->interfaceCount(), 1);
    auto two = parse(ConfigBuilder().association().association().audioControl(0).bytes());
    EXPECT_EQ(two->interfaceCount(), 0);
    // Inside an interface an association is an unknown descriptor: it ends that interface only.
    auto inside =
        parse(ConfigBuilder().audioControl(0).association().association().audioControl(1).bytes());
    EXPECT_EQ(inside->interfaceCount(), 2);
}

// Settings 0 and 1 of interface 1 form one object with one alternate, as the first descriptor seen
// is the interface itself and is not counted. Interface 2 has no setting zero, so its setting 1
// takes that place. Bit 7 of the endpoint address gives the direction: 0x01 is out, 0x82 is in.
TEST_F(DescriptorTree, AnInterfaceDescriptorWithAnotherNumberStartsANewInterface)
{
    auto config = parse(ConfigBuilder()
                            .streaming(1, 0, 0)
                            .streaming(1, 1)
                            .typeI(2, 16, {48000})
                            .isoc(0x01, 196)
                            .streaming(2, 1)
                            .typeI(2, 16, {48000})
                            .isoc(0x82, 196)
                            .bytes());
    ASSERT_EQ(config->interfaceCount(), 2);
    EXPECT_EQ(config->getInterface(0)->alternateCount(), 1);
    EXPECT_EQ(config->getInterface(1)->bInterfaceNumber, 2);
    EXPECT_EQ(config->getInterface(1)->bAlternateSetting, 1);
    EXPECT_EQ(config->findStreamingOutInterface(), config->getInterface(0));
    EXPECT_EQ(config->findStreamingInInterface(), config->getInterface(1));
}

// The number of sizes is also the endpoint count that the alternate declares. Survivors are
// setting numbers, not list positions.
struct MergeCase {
    const char* name;
    std::vector<uint16_t> first;  // packet sizes of the first alternate's endpoints
    std::vector<uint16_t> second; // of the second
    std::vector<int> survivors;   // alternate settings left, in order
};

class AlternateMerge : public DescriptorTree, public ::testing::WithParamInterface<MergeCase> {};

// Both alternates carry the same stereo 16-bit 48000 format, so packet sizes and endpoint counts
// are all that can decide which one is dropped.
TEST_P(AlternateMerge, LargerPacketsSurviveAndOneAlternateAlwaysStays)
{
    const MergeCase& c = GetParam();
    ConfigBuilder builder;
    builder.streaming(1, 0, 0);
    for (int alt = 1; alt <= 2; ++alt) {
        const std::vector<uint16_t>& sizes = alt == 1 ? c.first : c.second;
        builder.streaming(1, uint8_t(alt), uint8_t(sizes.size())).typeI(2, 16, {48000});
        for (size_t e = 0; e < sizes.size(); ++e) {
            // Endpoint e gets address 0x01 + e, so endpoints at the same position in the two
            // alternates share an address.
            builder.isoc(uint8_t(0x01 + e), sizes[e]);
        }
    }
    auto config = parse(builder.bytes());
    USBInterface* interface = config->findInterface(1);
    ASSERT_NE(interface, nullptr);
    std::vector<int> left;
    for (LONG a = 0; a < interface->alternateCount(); ++a) {
        // Collecting the setting numbers shows which alternate was dropped; a count alone would
        // not tell 1 from 2.
        left.push_back(interface->getAlternateAt(a)->bAlternateSetting);
    }
    EXPECT_EQ(left, c.survivors);
}

// Sizes are compared endpoint by endpoint until two differ. For 200, 100 against 196, 120 the
// first pair decides for setting 1, and the larger 120 no longer matters. Without a difference, or
// with unequal endpoint counts, both stay. The case names become test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlternateMerge,
    ::testing::Values(MergeCase{"LaterLarger", {196}, {200}, {2}},
                      MergeCase{"EarlierLarger", {200}, {196}, {1}},
                      MergeCase{"EqualSizes", {200}, {200}, {1, 2}},
                      MergeCase{"FirstDifferenceDecides", {200, 100}, {196, 120}, {1}},
                      MergeCase{"EndpointCountsDiffer", {200}, {196, 100}, {1, 2}}),
    [](const auto& test) { return std::string(test.param.name); });

// With a single rate, 196 against 200 would drop setting 1, as in the LaterLarger case. A second
// rate in the format is enough to keep both.
TEST_F(DescriptorTree, AlternatesWithSeveralRatesAreNotMerged)
{
    auto config = parse(ConfigBuilder()
                            .streaming(1, 0, 0)
                            .streaming(1, 1)
                            .typeI(2, 16, {44100, 48000})
                            .isoc(0x01, 196)
                            .streaming(1, 2)
                            .typeI(2, 16, {44100, 48000})
                            .isoc(0x01, 200)
                            .bytes());
    EXPECT_EQ(config->findInterface(1)->alternateCount(), 2);
}

struct EndpointCase {
    const char* name;
    uint8_t address;
    uint8_t attributes;
    uint16_t size;
    uint8_t interval;
    bool kept;
};

class EndpointInterval : public DescriptorTree,
                         public ::testing::WithParamInterface<EndpointCase> {};

// A refused endpoint leaves its interface in the tree with no endpoints, which is why the
// interface can be dereferenced in the cases that expect 0.
TEST_P(EndpointInterval, OnlyAudioDataEndpointsNeedAnIntervalOfOneOrFour)
{
    const EndpointCase& c = GetParam();
    auto config = parse(ConfigBuilder()
                            .streaming(2, 0, 1)
                            .endpoint(c.address, c.attributes, c.size, c.interval)
                            .bytes());
    EXPECT_EQ(config->findInterface(2)->endpointCount(), c.kept ? 1 : 0);
}

// The attributes choose the rule: 0x05 is isochronous data, 0x11 is isochronous feedback and 0x03
// is interrupt. Feedback with interval 2 is therefore kept, while data with the same interval is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointInterval,
    ::testing::Values(EndpointCase{"DataInEveryOtherFrame", 0x81, 0x05, 192, 2, false},
                      EndpointCase{"DataOutEveryEighthFrame", 0x01, 0x05, 192, 8, false},
                      EndpointCase{"FeedbackEveryOtherFrame", 0x81, 0x11, 4, 2, true},
                      EndpointCase{"DataInEveryFourthFrame", 0x81, 0x05, 192, 4, true},
                      EndpointCase{"InterruptAnyInterval", 0x83, 0x03, 64, 10, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The size word holds the packet size in bits 0 to 10 and the extra transactions in bits 11 and
// 12. 0x1400 gives 0x400 bytes and 2 extra, so 3 transactions; 0x1C00 would give 4 and is limited
// to 3. The class-specific attributes 0x81 set both the control bit 0 and the packets-only bit 7.
TEST_F(DescriptorTree, EndpointFieldsComeFromTheDescriptor)
{
    auto config = parse(ConfigBuilder()
                            .streaming(1, 0, 3)
                            .raw({9, 5, 0x83, 0x0D, 0x00, 0x14, 1, 0, 0})
                            .raw({7, 0x25, 1, 0x81, 2, 0x10, 0x00})
                            .raw({9, 5, 0x04, 0x05, 0x00, 0x1C, 1, 0, 0})
                            .endpoint(0x85, 0x02, 64)
                            .bytes());
    USBInterface* interface = config->findInterface(1);
    ASSERT_EQ(interface->endpointCount(), 3);
    USBEndpoint* first = interface->getEndpointAt(0);
    EXPECT_EQ(first->mTransactionsPerMicroframe, 3);
    EXPECT_EQ(first->mMaxPacketSize, 0x400);
    EXPECT_EQ(first->mEndpointNumber, 3);
    EXPECT_EQ(first->mSyncType, UsbSyncType::Synchronous);
    EXPECT_EQ(first->mClassControls, 1u);
    EXPECT_EQ(first->mMaxPacketsOnly, 1);
    EXPECT_EQ(first->bLockDelayUnits, 2);
    EXPECT_EQ(first->wLockDelay, 0x10);
    EXPECT_EQ(interface->getEndpointAt(1)->mTransactionsPerMicroframe, 3);
    USBEndpoint* bulk = interface->getEndpointAt(2);
    // No class-specific descriptor follows the bulk endpoint, yet the flag is set. Its 7-byte
    // descriptor has no refresh field either, so that one reads as 0.
    EXPECT_EQ(bulk->mMaxPacketsOnly, 1);
    EXPECT_EQ(bulk->bRefresh, 0);
    // This lookup takes the endpoint number without the direction bit, 5 for address 0x85, while
    // findEndpointByAddress takes the whole address.
    EXPECT_EQ(interface->findBulkIn(5), bulk);
    EXPECT_EQ(interface->findBulkIn(6), nullptr);
    EXPECT_EQ(interface->findEndpointByAddress(0x04), interface->getEndpointAt(1));
}

TEST_F(DescriptorTree, ZeroLengthClassDescriptorOfAMidiInterfaceAdvancesByOneByte)
{
    // From the second byte on, a 36-byte class-specific descriptor, then an endpoint.
    std::vector<uint8_t> shifted = {0x00, 0x24, 0x24};
    // One zero byte plus 36 bytes makes 37. Only a step of exactly one byte lines the walk up with
    // the inner descriptor, whose end is where the endpoint begins.
    shifted.resize(37, 0);
    auto config = parse(
        ConfigBuilder().interface(1, 0, 1, 3, 1).raw(shifted).endpoint(0x81, 0x02, 64).bytes());
    USBInterface* midi = config->findMidiInterface();
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->endpointCount(), 1);
}

// Here the interface itself is the answer for setting 0. Once an alternate in the list carries
// setting 0, that alternate is returned instead.
TEST_F(DescriptorTree, AlternateZeroAnswersForItselfOnlyWithoutAlternates)
{
    auto config = parse(ConfigBuilder().audioControl(0).bytes());
    USBInterface* interface = config->findInterface(0);
    EXPECT_EQ(interface->getAlternate(0), interface);
    EXPECT_EQ(interface->getAlternate(1), nullptr);
    EXPECT_EQ(config->findInterface(7), nullptr);
}

// A device that repeats one interface descriptor would otherwise nest alternates inside
// alternates until the stack runs out.
TEST_F(DescriptorTree, RepeatedSettingZeroDescriptorsDoNotNest)
{
    ConfigBuilder builder;
    // The count has to exceed the list capacity by more than one, since the first descriptor
    // becomes the interface itself.
    for (int i = 0; i < 2000; ++i) {
        builder.interface(0, 0, 1, 2, 0);
    }
    std::vector<uint8_t> bytes = builder.bytes();
    auto config = parse(bytes);
    USBInterface* interface = config->findInterface(0);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->alternateCount(), KeObjectList::kCapacity);
    // The repeats hang side by side under the first descriptor, and an alternate has no alternates
    // of its own.
    EXPECT_EQ(interface->getAlternateAt(0)->alternateCount(), 0);
}

// What a full list refuses is destroyed; the world's end checks would report a leak.
TEST_F(DescriptorTree, ObjectsBeyondAFullListAreDestroyed)
{
    ConfigBuilder builder;
    builder.streaming(1, 0, 70);
    // 70 must stay above KeObjectList::kCapacity, or nothing would be refused. Endpoints, formats
    // and alternates sit in separate lists, and each is overfilled once.
    for (int i = 0; i < 70; ++i) {
        builder.endpoint(0x85, 0x03, 8, 1).typeI(2, 16, {48000});
    }
    for (int i = 0; i < 70; ++i) {
        builder.interface(1, uint8_t(i + 1), 1, 2, 0);
    }
    auto config = parse(builder.bytes());
    USBInterface* interface = config->findInterface(1);
    EXPECT_EQ(interface->endpointCount(), KeObjectList::kCapacity);
    EXPECT_EQ(interface->streamingDescCount(), KeObjectList::kCapacity);
    EXPECT_EQ(interface->alternateCount(), KeObjectList::kCapacity);
}

// The first set is one byte too short for a configuration descriptor, the second has the interface
// type 4 where type 2 is needed. In the third the interface at the end is never reached, but what
// was read before it stays and the parse succeeds.
TEST_F(DescriptorTree, OnlyABadFirstDescriptorFailsTheConfiguration)
{
    parse({8, 2, 8, 0, 1, 1, 0, 0}, false);
    parse({9, 4, 9, 0, 1, 1, 0, 0, 0}, false);
    // The interface takes the first unknown descriptor; the second ends the configuration.
    auto rest = parse(ConfigBuilder()
                          .audioControl(0)
                          .raw({3, 0x30, 0})
                          .raw({3, 0x30, 0})
                          .audioControl(1)
                          .bytes());
    EXPECT_EQ(rest->interfaceCount(), 1);
}

// The set is 9 + 9 + 9 + 11 + 16 = 54 bytes long, and the raw length has to cover all of them,
// alternates included. The interface count of 3 is the builder's default and is taken from the
// header, not from the one interface found.
TEST_F(DescriptorTree, AnInterfaceKeepsTheBytesOfItsAlternates)
{
    std::vector<uint8_t> bytes = ConfigBuilder()
                                     .streaming(1, 0, 0)
                                     .streaming(1, 1)
                                     .typeI(2, 24, {48000})
                                     .isoc(1, 288)
                                     .bytes();
    auto config = parse(bytes);
    EXPECT_EQ(config->rawLength(), bytes.size());
    EXPECT_EQ(config->bNumInterfaces, 3);
    EXPECT_EQ(config->wTotalLength, bytes.size());
}

// The descriptor is 12 bytes long, 9 for the first entry and 3 for the second. A walk that moved
// on by 9 would read 0x23 as the next length and miss the endpoint, so the endpoint count checks
// the step.
TEST_F(DescriptorTree, AHidDescriptorIsReadAndItsFurtherEntriesSkipped)
{
    auto config = parse(ConfigBuilder()
                            .interface(3, 0, 3, 0, 1)
                            .raw({12, 0x21, 0x10, 0x01, 0, 2, 0x22, 0x40, 0x00, 0x23, 0x10, 0x00})
                            .endpoint(0x84, 0x03, 8, 10)
                            .bytes());
    USBInterface* hid = config->findHidInterface();
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(hid->hidDescCount(), 1);
    EXPECT_EQ(hid->endpointCount(), 1);
}

} // namespace

namespace {

// Without a pipe handle or without a lower device there is nothing to reset, and that counts as
// success. Here findBulkIn(0) returns the endpoint at 0x81, so 0 does not ask for a particular
// number.
TEST_F(DescriptorTree, APipeResetNeedsAPipeAndMemory)
{
    auto config = parse(ConfigBuilder().interface(3, 0, 1, 3, 1).endpoint(0x81, 0x02, 64).bytes());
    USBEndpoint* endpoint = config->findMidiInterface()->findBulkIn(0);
    ASSERT_NE(endpoint, nullptr);
    DEVICE_OBJECT lower{};
    EXPECT_EQ(endpoint->resetPipe(&lower), STATUS_SUCCESS);
    int pipe = 0;
    endpoint->mPipeHandle = &pipe;
    EXPECT_EQ(endpoint->resetPipe(nullptr), STATUS_SUCCESS);
    // Armed only now, so that the allocation inside resetPipe fails and not one made while
    // parsing.
    world.failAllocation(1);
    EXPECT_EQ(endpoint->resetPipe(&lower), STATUS_INSUFFICIENT_RESOURCES);
}

} // namespace
