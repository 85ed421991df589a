// A format change sent by a client through the control interface reaches the device and the
// registry, and repeated changes leave nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "kernel/frame/kx_kernel_device.h"
#include "kxsim/world.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/device_settings.h"
#include "sim/usb/usb_bus.h"

namespace {

const std::string kService =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";
const std::string kParameters = kService + "\\Parameters";
// A USB audio class 1 rate change is SET_CUR with the sampling frequency selector in the high byte
// of the value field and the endpoint address in the index field.
constexpr uint8_t kSetCur = 0x01;
constexpr uint16_t kSamplingFrequencyControl = 0x0100;

// The last sampling frequency the device was told for an endpoint, or 0.
uint32_t lastRateSent(const kxsim::devices::Device& device, uint8_t endpoint)
{
    uint32_t rate = 0;
    for (const kxsim::devices::ControlRecord& r : device.controlLog()) {
        if (r.setup.request == kSetCur && r.setup.value == kSamplingFrequencyControl &&
            r.setup.index == endpoint && r.data.size() >= 3) {
            // The rate is three bytes, lowest first, so 44100 (0xAC44) arrives as 44 AC 00. Each
            // match overwrites the one before, which leaves the last.
            rate = r.data[0] | r.data[1] << 8 | r.data[2] << 16;
        }
    }
    return rate;
}

// The number means little by itself, as a running driver holds blocks too. Compare two counts
// taken in the same world.
size_t poolBlocks(const kxsim::World& world)
{
    size_t blocks = 0;
    for (const std::string& line : world.outstanding()) {
        blocks += line.find("pool") != std::string::npos ? 1 : 0;
    }
    return blocks;
}

class FormatChange : public ::testing::Test {
protected:
    FormatChange()
    {
        // The order matters: the service key has to exist before the driver is loaded with its
        // path, and the binding is made before a test plugs the device in.
        world.registry().createKey(kService);
        driver = world.loadDriver("mekzx8_usb", kService);
        world.pnp().bindDriver("USB\\VID_0A4A&PID_AA03", driver);
    }
    ~FormatChange() override
    {
        // The handles are closed in the reverse order of opening, while the process and the world
        // still exist. Either may be null if a test stopped early.
        if (streamFile) {
            user.close(streamFile);
        }
        if (file) {
            user.close(file);
        }
    }

    HANDLE openDevice()
    {
        std::vector<std::string> names = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
        EXPECT_EQ(names.size(), 1u);
        file = names.empty() ? nullptr : user.open(names[0]);
        return file;
    }
    // A client attaches its block on a second open: the first one starts the device.
    NTSTATUS attachClient()
    {
        std::vector<std::string> names = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
        streamFile = user.open(names.at(0) + "\\IO_ASIO");
        EXPECT_NE(streamFile, nullptr);
        // The block stays allocated after the call because the driver has been handed its address.
        // The attach record is only needed during the call and is released right after it.
        clientBlock = user.allocate(sizeof(AudioSMClient));
        auto* attach = static_cast<KxStreamAttach*>(user.allocate(sizeof(KxStreamAttach)));
        *attach = KxStreamAttach{1, {}, reinterpret_cast<uint64_t>(clientBlock)};
        NTSTATUS status = user.deviceIoControl(streamFile, KXIOCTL_ATTACH_STREAM, nullptr, 0,
                                               attach, sizeof(KxStreamAttach));
        user.release(attach);
        return status;
    }
    // The format travels in the second buffer of the request, with the first left empty, and it
    // must lie in memory of the user process. Success doesn't prove that the format was taken, as
    // unusable ones get the same status.
    NTSTATUS setFormat(StreamFormat format)
    {
        auto* record = static_cast<StreamFormat*>(user.allocate(sizeof(StreamFormat)));
        *record = format;
        NTSTATUS status = user.deviceIoControl(file, KXIOCTL_SET_STREAM_FORMAT, nullptr, 0, record,
                                               sizeof(StreamFormat));
        user.release(record);
        return status;
    }

    // Members are destroyed in reverse order, so the world, which the bus and the process depend
    // on, has to stay first.
    kxsim::World world{11};
    kxsim::Driver driver;
    kxsim::usb::Bus bus{world};
    kxsim::Process user = world.createProcess();
    HANDLE file = nullptr;
    HANDLE streamFile = nullptr;
    void* clientBlock = nullptr;
};

TEST_F(FormatChange, NewRateReachesTheDeviceAndTheRegistry)
{
    kxsim::usb::Port& port = bus.plug("class");
    ASSERT_EQ(world.pnp().state(port.node()), kxsim::DeviceState::Started);
    ASSERT_NE(openDevice(), nullptr);
    ASSERT_EQ(attachClient(), STATUS_SUCCESS);
    // Lets the starting rate go out so that it can be checked as the baseline. Clearing the log
    // then ensures that a rate found later was sent by the change.
    world.runFor(50);
    EXPECT_EQ(lastRateSent(port.device(), 0x01), 44100u);
    port.device().clearControlLog();

    EXPECT_EQ(setFormat({48000, 2, 2, 16, 16, 0}), STATUS_SUCCESS);
    world.runFor(100);

    EXPECT_EQ(lastRateSent(port.device(), 0x01), 48000u);
    // Bit 7 of an endpoint address marks the input direction, so 0x01 is an output and 0x82 an
    // input: one request must set both.
    EXPECT_EQ(lastRateSent(port.device(), 0x82), 48000u);
    EXPECT_EQ(world.registry().dword(kParameters, "Frequency"), 48000u);
}

TEST_F(FormatChange, FiftyChangesUseNoMoreMemoryThanOne)
{
    kxsim::usb::Port& port = bus.plug("class");
    ASSERT_NE(openDevice(), nullptr);
    ASSERT_EQ(attachClient(), STATUS_SUCCESS);
    const ULONG rates[] = {48000, 44100};
    EXPECT_EQ(setFormat({rates[0], 2, 2, 16, 16, 0}), STATUS_SUCCESS);
    world.runFor(100);
    // Taken after the first change and not before it, so that blocks which one change leaves
    // allocated count as the baseline.
    const size_t afterOne = poolBlocks(world);
    for (int i = 1; i <= 50; ++i) {
        // Starts at `rates[1]` because 48000 is already running, which makes each request a real
        // change. The fiftieth is even, so the run ends on `rates[0]`, 48000.
        EXPECT_EQ(setFormat({rates[i % 2], 2, 2, 16, 16, 0}), STATUS_SUCCESS);
        world.runFor(20);
    }
    EXPECT_LE(poolBlocks(world), afterOne);
    EXPECT_EQ(lastRateSent(port.device(), 0x01), rates[0]);
    EXPECT_EQ(world.registry().dword(kParameters, "Frequency"), rates[0]);
}

// Ignored, and answered as a success: a rate of 0 or too many channels change nothing.
TEST_F(FormatChange, UnusableRequestsChangeNothing)
{
    kxsim::usb::Port& port = bus.plug("class");
    ASSERT_NE(openDevice(), nullptr);
    port.device().clearControlLog();
    // Each request breaks one thing: a rate of 0, 33 input channels, then a resolution of 18 bits.
    // The last two ask for 48000, so a request that got through would show in the registry.
    EXPECT_EQ(setFormat({0, 2, 2, 16, 16, 0}), STATUS_SUCCESS);
    EXPECT_EQ(setFormat({48000, 33, 2, 16, 16, 0}), STATUS_SUCCESS);
    EXPECT_EQ(setFormat({48000, 2, 2, 18, 18, 0}), STATUS_SUCCESS);
    world.runFor(100);
    // 0 means that no rate was sent to this endpoint since the log was cleared.
    EXPECT_EQ(lastRateSent(port.device(), 0x01), 0u);
    EXPECT_NE(world.registry().dword(kParameters, "Frequency"), 48000u);
}

} // namespace
