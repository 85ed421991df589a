// The WM8776 codecs of the phono preamplifier as the control panel sets them: the phono switch
// of one input pair gives that pair alone the phono curve, and what the registry holds out of
// range is never taken.
#include "tests/kernel/device/controls_fixture.h"
#include "tests/support/device.h"

namespace {

using controls_test::ControlsClient;
using controls_test::kServiceKey;

constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kRegisterWrite = 0x41;
constexpr uint16_t kPhonoSwitch = 0x002; // bit 1 of register 21

// The phono preamplifier: a high-speed device with four inputs (its input post-processing only
// runs at high speed).
const kxsim::devices::DeviceRow& phonoRow()
{
    static const kxsim::devices::DeviceRow row = controls_test::rowAs("mixed", 0x0A4A, 0x5B01);
    return row;
}

std::string codecKey(int codec)
{
    return std::string(kServiceKey) + "\\WM8776_" + std::to_string(codec + 1);
}

class PhonoCodecs : public testing::Test {
protected:
    void plug()
    {
        rig.plug(phonoRow());
        control = rig.open("\\CONTROL");
        ASSERT_NE(control, nullptr);
    }

    NTSTATUS setRegister(uint16_t codec, uint16_t reg, uint16_t value, WM8776Request* answer)
    {
        WM8776Request request{codec, reg, value};
        OBXRequest record{};
        NTSTATUS status =
            rig.obx(control, OBX_SetWM8776Register, &request, sizeof(request), &record);
        std::memcpy(answer, record.mPayload, sizeof(*answer));
        return status;
    }

    NTSTATUS getRegister(uint16_t codec, uint16_t reg, uint16_t* value)
    {
        WM8776Request request{codec, reg, 0};
        OBXRequest record{};
        NTSTATUS status =
            rig.obx(control, OBX_GetWM8776Register, &request, sizeof(request), &record);
        std::memcpy(&request, record.mPayload, sizeof(request));
        *value = request.mValue;
        return status;
    }

    ControlsClient rig;
    HANDLE control = nullptr;
};

TEST_F(PhonoCodecs, RegisterTwentyOneSwitchesThePhonoCurveOnForItsInputPairAlone)
{
    plug();
    EXPECT_EQ(rig.device().inputFilter1(), nullptr) << "the defaults switch no pair to phono";
    EXPECT_EQ(rig.device().inputFilter2(), nullptr);
    rig.model->clearControlLog();
    rig.world.clearLog();
    WM8776Request answer{};
    ASSERT_EQ(setRegister(1, 21, 4 | kPhonoSwitch, &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.mValue, 4 | kPhonoSwitch);
    EXPECT_NE(rig.device().inputFilter2(), nullptr) << "inputs 3+4";
    EXPECT_EQ(rig.device().inputFilter1(), nullptr) << "inputs 1+2 stay as they were";
    EXPECT_TRUE(loggedLine(rig.world, "RIAA filter channel 3+4"));
    EXPECT_FALSE(rig.world.logContains("RIAA filter channel 1+2"));
    bool written = false;
    for (const auto& record : rig.model->controlLog())
        written = written || (record.setup.requestType == kVendorOut &&
                              record.setup.request == kRegisterWrite &&
                              record.setup.value == (21 << 9 | 6) && record.setup.index == 0x0106);
    EXPECT_TRUE(written);
    EXPECT_EQ(rig.world.registry().dword(codecKey(1), "21"), 6u);

    ASSERT_EQ(setRegister(1, 21, 4, &answer), STATUS_SUCCESS);
    EXPECT_EQ(rig.device().inputFilter2(), nullptr) << "and off again";
}

// Values the registry holds beyond 9 bits are not cached: the register stays unloaded, or the
// product's default takes its place.
TEST_F(PhonoCodecs, OutOfRangeRegistryValuesAreNeitherCachedNorMarkedLoaded)
{
    rig.world.registry().createKey(codecKey(0));
    rig.world.registry().setDword(codecKey(0), "3", 600);
    rig.world.registry().setDword(codecKey(0), "21", 0xFFFFFFFFu);
    rig.world.registry().setDword(codecKey(0), "5", 0x1FF);
    plug();
    uint16_t value = 0;
    EXPECT_EQ(getRegister(0, 3, &value), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(loggedLine(rig.world, "KxDevice::WM8776Get 0,3 - not loaded"));
    ASSERT_EQ(getRegister(0, 21, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1) << "the default";
    ASSERT_EQ(getRegister(0, 5, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x1FF);
}

} // namespace

namespace {

size_t lineAt(const kxsim::World& world, std::string_view line, size_t from = 0)
{
    std::vector<std::string> log = world.log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i] == line)
            return i;
    return log.size();
}

// The phono filter is rebuilt in place: the stream stays suspended from before the register
// write until the rebuild is done, and only then runs on.
TEST_F(PhonoCodecs, SwitchingThePhonoCurveWhileStreamingRebuildsItWithTheStreamSuspended)
{
    plug();
    ASSERT_NE(rig.attachClient(), nullptr);
    rig.world.runFor(100);
    ASSERT_TRUE(rig.device().isStreamingStarted());
    for (uint16_t value : {4 | kPhonoSwitch, 4, 4 | kPhonoSwitch}) {
        rig.world.clearLog();
        WM8776Request answer{};
        ASSERT_EQ(setRegister(1, 21, value, &answer), STATUS_SUCCESS);
        size_t rebuilt = value & kPhonoSwitch ? lineAt(rig.world, "RIAA filter channel 3+4") : 0;
        size_t restarted = lineAt(rig.world, "USB: start stream");
        EXPECT_LT(rebuilt, restarted) << value << ": the filter is ready before the stream runs";
        EXPECT_EQ(lineAt(rig.world, "USB: start stream", restarted + 1), rig.world.log().size())
            << value << ": one suspension";
        uint32_t before = rig.inputPosition();
        rig.world.runFor(50);
        EXPECT_GT(rig.inputPosition() - before, 1000u) << value;
    }
    EXPECT_NE(rig.device().inputFilter2(), nullptr);
}

} // namespace

namespace {

// What the registry holds goes out first, register by register, then the product's defaults for
// the registers still unloaded; each value sent is written back under its codec's key.
TEST_F(PhonoCodecs, LoadingSendsTheStoredRegistersThenTheDefaultsOfTheOthers)
{
    rig.world.registry().createKey(codecKey(0));
    rig.world.registry().setDword(codecKey(0), "21", 3);
    rig.world.registry().setDword(codecKey(0), "23", 0x1FF);
    plug();
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    for (const auto& record : rig.model->controlLog())
        if (record.setup.requestType == kVendorOut && record.setup.request == kRegisterWrite &&
            (record.setup.index == 0x0102 || record.setup.index == 0x0106))
            writes.emplace_back(record.setup.index, record.setup.value);
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {0x0102, 21 << 9 | 3}, {0x0102, 0x2FFF},       {0x0102, 7 << 9 | 144},
        {0x0102, 22 << 9 | 1}, {0x0106, 7 << 9 | 144}, {0x0106, 21 << 9 | 4},
        {0x0106, 22 << 9 | 1},
    };
    ASSERT_GE(writes.size(), expected.size());
    writes.resize(expected.size());
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(rig.world.registry().dword(codecKey(0), "7"), 144u);
    EXPECT_EQ(rig.world.registry().dword(codecKey(0), "21"), 3u) << "the stored value stays";
    EXPECT_EQ(rig.world.registry().dword(codecKey(0), "22"), 1u);
    EXPECT_EQ(rig.world.registry().dword(codecKey(1), "7"), 144u);
    EXPECT_EQ(rig.world.registry().dword(codecKey(1), "21"), 4u);
    EXPECT_EQ(rig.world.registry().dword(codecKey(1), "22"), 1u);
}

} // namespace
