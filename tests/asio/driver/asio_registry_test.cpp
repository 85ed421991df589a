#include "asio/driver/asio_registry.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kSettings[] = "SOFTWARE\\ASIO\\KZX-8 USB ASIO driver\\Settings";
constexpr char kSettingsKernelPath[] =
    "\\REGISTRY\\Machine\\SOFTWARE\\ASIO\\KZX-8 USB ASIO driver\\Settings";

class AsioRegistryTest : public ::testing::Test {
protected:
    kxsim::Registry& registry() { return world.registry(); }
    void store(const char* name, uint32_t type, std::vector<uint8_t> data)
    {
        registry().createKey(kSettingsKernelPath);
        registry().setValue(kSettingsKernelPath, name, type, std::move(data));
    }

    kxsim::World world;
    AsioRegistry settings{kSettings};
};

TEST_F(AsioRegistryTest, NumbersAreDwordsInAKeyMadeOnDemand)
{
    ASSERT_FALSE(registry().exists(kSettingsKernelPath));
    EXPECT_TRUE(settings.setNumber("LastInputs", 6));
    EXPECT_EQ(registry().dword(kSettingsKernelPath, "LastInputs"), 6u);

    int32_t value = 0;
    EXPECT_TRUE(settings.getNumber("LastInputs", value, 2));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(settings.setNumber("CURRENT_DEV_VID", 0xFFFFFFFF));
    EXPECT_TRUE(settings.getNumber("CURRENT_DEV_VID", value, 0));
    EXPECT_EQ(value, -1);
}

TEST_F(AsioRegistryTest, NumbersOfAnotherFormKeepTheDefault)
{
    store("Text", REG_SZ, {'4', 0, 0, 0});
    store("Short", REG_DWORD, {1, 2});
    store("Bytes", REG_BINARY, {1, 0, 0, 0});
    for (const char* name : {"Text", "Short", "Bytes", "Missing"}) {
        int32_t value = 99;
        EXPECT_FALSE(settings.getNumber(name, value, 7)) << name;
        EXPECT_EQ(value, 7) << name;
    }
    int32_t value = 99;
    EXPECT_FALSE(AsioRegistry("SOFTWARE\\Nowhere").getNumber("LastInputs", value, 3));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(AsioRegistry("").getNumber("LastInputs", value, 4));
    EXPECT_EQ(value, 4);
}

TEST_F(AsioRegistryTest, TextsAreBinaryValuesWithTheirNul)
{
    EXPECT_TRUE(settings.setString("LastVendor", KxString("abc")));
    auto stored = registry().value(kSettingsKernelPath, "LastVendor");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, uint32_t{REG_BINARY});
    EXPECT_EQ(stored->data, (std::vector<uint8_t>{'a', 'b', 'c', 0}));

    KxString text("old");
    EXPECT_TRUE(settings.getString("LastVendor", text, "none"));
    EXPECT_STREQ(text.c_str(), "abc");
}

TEST_F(AsioRegistryTest, TextsThatDoNotFitOrAreNotBinaryLeaveTheString)
{
    store("Long", REG_BINARY, std::vector<uint8_t>(3000, 'x'));
    store("Text", REG_SZ, {'a', 0, 0, 0});
    for (const char* name : {"Long", "Text", "Missing"}) {
        KxString text("kept");
        EXPECT_FALSE(settings.getString(name, text, "default")) << name;
        EXPECT_STREQ(text.c_str(), "kept") << name;
    }
    KxString text("kept");
    EXPECT_FALSE(AsioRegistry("").getString("LastVendor", text, "default"));
    EXPECT_STREQ(text.c_str(), "default");
}

TEST_F(AsioRegistryTest, StoredTextsEndAtTheirNulOrTheirValue)
{
    store("Unterminated", REG_BINARY, {'x', 'y', 'z'});
    store("Padded", REG_BINARY, {'p', 0, 'q', 0});
    std::vector<uint8_t> full(2048, 'w');
    store("Full", REG_BINARY, full);

    KxString text;
    EXPECT_TRUE(settings.getString("Unterminated", text, ""));
    EXPECT_STREQ(text.c_str(), "xyz");
    EXPECT_TRUE(settings.getString("Padded", text, ""));
    EXPECT_STREQ(text.c_str(), "p");
    EXPECT_TRUE(settings.getString("Full", text, ""));
    EXPECT_EQ(text.length(), 2048);
}

TEST_F(AsioRegistryTest, SubkeysAndCreatedKeysLieUnderTheMachine)
{
    auto last = settings.subkey("Last_48000");
    EXPECT_STREQ(last->path().c_str(),
                 "SOFTWARE\\ASIO\\KZX-8 USB ASIO driver\\Settings\\Last_48000");
    EXPECT_TRUE(last->setNumber("IN_CHA", 8));
    EXPECT_EQ(registry().dword(std::string(kSettingsKernelPath) + "\\Last_48000", "IN_CHA"), 8u);

    EXPECT_TRUE(AsioRegistry::createKey("SOFTWARE\\ASIO\\Another"));
    EXPECT_TRUE(registry().exists("\\REGISTRY\\Machine\\SOFTWARE\\ASIO\\Another"));
    EXPECT_TRUE(AsioRegistry::createKey("SOFTWARE\\ASIO\\Another"));
}

} // namespace
