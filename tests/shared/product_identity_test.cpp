// Device identity: product groups, the per-product record and its firmware channel counts.
#include <gtest/gtest.h>

#include "shared/device_specific.h"

namespace {

// The record is zeroed before the pair is looked up, so a field that no table row touches reads 0.
// The speed is set last because some values depend on both pair and speed.
DeviceSpecific recordFor(uint16_t vendor, uint16_t product, bool highSpeed = false)
{
    DeviceSpecific record{};
    record.initDevSpec(vendor, product);
    if (highSpeed) {
        record.setHighSpeed();
    }
    return record;
}

TEST(ProductIdentity, ProductsAddUpTheRowsTheyAreIn)
{
    // A product may stand in several rows, and its record gathers what each gives: here a wait of
    // 150 and two capabilities, with the third left at 0.
    DeviceSpecific a = recordFor(0x0644, 0x8020);
    EXPECT_EQ(a.mMilliSecsWaitAfterConfigInitial, 150u);
    EXPECT_EQ(a.mCapability[0], 1);
    EXPECT_EQ(a.mCapability[1], 1);
    EXPECT_EQ(a.mCapability[2], 0);

    DeviceSpecific b = recordFor(0x0A4A, 0xA192);
    EXPECT_EQ(b.mDigitalIn192k, 1);
    EXPECT_EQ(b.mCapability[0], 1);
    EXPECT_EQ(b.mNeedsHighSpeed, 1);

    DeviceSpecific c = recordFor(0x0A4A, 0x5B01);
    EXPECT_EQ(c.mWM8776Count, 2u);
    EXPECT_EQ(c.mMilliSecsWaitAfterConfigInitial, 600u);

    // These three products each show one flag that is off for an unlisted device.
    EXPECT_EQ(recordFor(0x0644, 0x8041).mHideMidiInterface, 1);
    EXPECT_EQ(recordFor(0x1210, 0x0019).mFixedClockSource, 1);
    EXPECT_EQ(recordFor(0xCCE8, 0xAA00).mMonoToStereo, 1);
}

TEST(ProductIdentity, AnUnlistedDeviceHasOnlyItsPair)
{
    // High speed is set on purpose: it must not bring in values for a pair that no table knows.
    DeviceSpecific record = recordFor(0x1234, 0x5678, true);
    EXPECT_EQ(record.mUsbId, UsbId(0x1234, 0x5678));
    EXPECT_EQ(record.mHighSpeed, 1);
    // Any flag that is set survives the OR, so one comparison covers them all. The unsigned sum
    // below does the same for the counts and waits.
    uint32_t flags = record.mCapability[0] | record.mCapability[1] | record.mCapability[2] |
                     record.mDigitalIn192k | record.mNeedsHighSpeed | record.mFixedClockSource |
                     record.mMonoToStereo | record.mHideMidiInterface;
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(record.mMilliSecsWaitAfterConfigInitial + record.mMilliSecsWaitAfterConfig +
                  record.mWM8776Count + record.mClockSourceId,
              0u);
    UsbId id = record.mUsbId;
    // The two groups that depend on speed are asked with high speed, since at full speed they
    // could answer false for a listed product too.
    EXPECT_FALSE(id.isVendorProtocolDevice() || id.isLenientStreamDevice() || id.hasStreamMidi() ||
                 id.hasMidiInterface() || id.isBulkStreamingDevice(true) ||
                 id.usesFixedStreamingInterfaces(true));
}

TEST(ProductIdentity, HighSpeedGroupsAnswerTheBusSpeed)
{
    UsbId bulk(0x0A4A, 0x0003);
    // The bus speed is an argument and not part of the id, so the same id gives both answers.
    EXPECT_FALSE(bulk.isBulkStreamingDevice(false));
    EXPECT_TRUE(bulk.isBulkStreamingDevice(true));
    EXPECT_FALSE(bulk.usesFixedStreamingInterfaces(true));
    UsbId fixed(0x0562, 0x03EB);
    EXPECT_TRUE(fixed.usesFixedStreamingInterfaces(true));
    EXPECT_FALSE(fixed.usesFixedStreamingInterfaces(false));
    EXPECT_TRUE(UsbId(0x0644, 0x8041).hasMidiInterface());
    EXPECT_TRUE(UsbId(0x0A4A, 0x1015).isLenientStreamDevice());
    EXPECT_TRUE(UsbId(0x200C, 0x100A).hasStreamMidi());
    EXPECT_TRUE(UsbId(0x0A4A, 0xC0D1).isVendorProtocolDevice());
    // Speaking the vendor protocol does not imply MIDI in the stream; the groups are asked
    // separately.
    EXPECT_FALSE(UsbId(0x0A4A, 0xC0D1).hasStreamMidi());
}

TEST(ProductIdentity, EveryGroupMemberSpeaksTheVendorProtocolExceptWhereListedApart)
{
    // A product added to the lenient or the bulk list must be in the vendor protocol group too, or
    // these loops fail and print its pair in hex.
    for (UsbId id : ProductGroups::lenientStream) {
        EXPECT_TRUE(id.isVendorProtocolDevice()) << std::hex << id.idVendor << ":" << id.idProduct;
    }
    for (UsbId id : ProductGroups::bulkStreaming) {
        EXPECT_TRUE(id.isVendorProtocolDevice()) << std::hex << id.idVendor << ":" << id.idProduct;
    }
}

struct FirmwareCase {
    uint16_t vendor;
    uint16_t product;
    bool highSpeed;
    // The first pair is what the firmware reports. It is signed, so a negative count can be tried.
    int32_t in, out;
    int32_t expectedIn, expectedOut;
};

TEST(ProductIdentity, FirmwareChannelCountsAreLimitedAndCorrected)
{
    // High speed allows 32 in and 16 out, full speed 2 and 2. Two products get fewer inputs than
    // reported, 4 to 2 and 8 to 4, with the outputs cut from 8 to 4 only for the second. A report
    // of -3 becomes 0 and leaves the other direction at 5.
    const FirmwareCase cases[] = {
        {0x1234, 0x0001, true, 40, 20, 32, 16}, {0x1234, 0x0001, false, 40, 20, 2, 2},
        {0x15E4, 0x0071, true, 4, 4, 2, 4},     {0x09E8, 0x0010, true, 8, 8, 4, 4},
        {0x0763, 0x4002, false, 8, 8, 2, 2},    {0x1234, 0x0001, true, -3, 5, 0, 5},
    };
    for (const FirmwareCase& c : cases) {
        DeviceSpecific record = recordFor(c.vendor, c.product, c.highSpeed);
        record.setFirmwareChannels(c.in, c.out);
        EXPECT_EQ(record.getFirmwareInChannels(), c.expectedIn) << std::hex << c.product;
        EXPECT_EQ(record.getFirmwareOutChannels(), c.expectedOut) << std::hex << c.product;
    }
}

TEST(ProductIdentity, OneProductGetsItsClockSourceAtHighSpeed)
{
    // The field is read directly, and the two records differ only in the setHighSpeed call, so it
    // is that call which stores 41.
    EXPECT_EQ(recordFor(0x20B1, 0x0002, true).mClockSourceId, 41u);
    EXPECT_EQ(recordFor(0x20B1, 0x0002, false).mClockSourceId, 0u);
}

TEST(ProductIdentity, BytesPerSample)
{
    EXPECT_EQ(bitsToBytes(16), 2u);
    // 20 bits take three whole bytes. A width that is not handled, such as 18, gives 0 and is not
    // rounded up, so a caller must check before it divides by the result.
    EXPECT_EQ(bitsToBytes(20), 3u);
    EXPECT_EQ(bitsToBytes(24), 3u);
    EXPECT_EQ(bitsToBytes(32), 4u);
    EXPECT_EQ(bitsToBytes(18), 0u);
}

} // namespace
