// The display names of products whose strings are empty or unusable.
#include <gtest/gtest.h>

#include <string>

#include "kernel/device/uac_mixer.h"
#include "tests/kernel/device/device_fixture.h"

namespace {

// The `In` strings are what the device supplied and the `Out` strings what must stand in the same
// buffers afterwards.
struct NameCase {
    uint16_t vendor, product;
    const char* vendorIn;
    const char* productIn;
    const char* vendorOut;
    const char* productOut;
};

TEST(DisplayNames, EmptyStringsGetDefaultsAndListedProductsTheirNames)
{
    // An unlisted product has only its empty strings filled. A listed one can lose a name it
    // supplied: `x` becomes `Quillo` while `Own` stays, and `Chip` is replaced by an empty vendor
    // name.
    for (const NameCase& c : {
             NameCase{0x1234, 0x0001, "", "", "Unknown vendor", "USB Device"},
             NameCase{0x1234, 0x0001, "Maker", "Box", "Maker", "Box"},
             NameCase{0x0DBA, 0x1000, "Own", "x", "Own", "Quillo"},
             NameCase{0x0C45, 0x17EF, "Chip", "", "", "Sorvid"},
             NameCase{0x06F8, 0xC000, "", "", "Baldrin", "Nilo Pocket"},
         }) {
        // The names are edited in place and may grow, so the buffers need room beyond the input
        // strings.
        char vendor[256] = {};
        char product[256] = {};
        strcpy(vendor, c.vendorIn);
        strcpy(product, c.productIn);
        fixDeviceDisplayNames(vendor, product, c.vendor, c.product);
        EXPECT_EQ(std::string(vendor), c.vendorOut);
        EXPECT_EQ(std::string(product), c.productOut);
    }
}

// The device's own strings are read before its configurations; the description step renames.
TEST(DisplayNames, TheDescriptionOfADeviceGivesItsDisplayNames)
{
    // Declared first, so it is destroyed after both devices.
    kxsim::World world;
    DevicePtr plain = makeDevice(0x1234, 0x0001);
    ASSERT_TRUE(plain->initDeviceInfo());
    EXPECT_STREQ(plain->vendorName(), "Unknown vendor");
    EXPECT_STREQ(plain->productName(), "USB Device");

    DevicePtr listed = makeDevice(0x0CCD, 0x0028);
    // Unlike the `Own` row above, this listed product has both of its strings replaced, even
    // though neither is empty.
    strcpy(listed->vendorName(), "Own");
    strcpy(listed->productName(), "Own product");
    ASSERT_TRUE(listed->initDeviceInfo());
    EXPECT_STREQ(listed->vendorName(), "Gorvath");
    EXPECT_STREQ(listed->productName(), "Solvane 5.1");
}

} // namespace
