// The display names of products whose strings are empty or unusable.
#include <gtest/gtest.h>

#include <string>

#include "kernel/device/uac_mixer.h"

namespace {

struct NameCase {
    uint16_t vendor, product;
    const char* vendorIn;
    const char* productIn;
    const char* vendorOut;
    const char* productOut;
};

TEST(DisplayNames, EmptyStringsGetDefaultsAndListedProductsTheirNames)
{
    for (const NameCase& c : {
             NameCase{0x1234, 0x0001, "", "", "Unknown vendor", "USB Device"},
             NameCase{0x1234, 0x0001, "Maker", "Box", "Maker", "Box"},
             NameCase{0x0DBA, 0x1000, "Own", "x", "Own", "Quillo"},
             NameCase{0x0C45, 0x17EF, "Chip", "", "", "Sorvid"},
             NameCase{0x06F8, 0xC000, "", "", "Baldrin", "Nilo Pocket"},
         }) {
        char vendor[256] = {};
        char product[256] = {};
        strcpy(vendor, c.vendorIn);
        strcpy(product, c.productIn);
        fixDeviceDisplayNames(vendor, product, c.vendor, c.product);
        EXPECT_EQ(std::string(vendor), c.vendorOut);
        EXPECT_EQ(std::string(product), c.productOut);
    }
}

} // namespace
