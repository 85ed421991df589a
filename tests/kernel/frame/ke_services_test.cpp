// Registry values with defaults, waits that refuse to block at raised level, and one request
// block sent down and waited for.
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_ansi_string.h"
#include "shared/kernel/ke_registry.h"
#include "shared/kernel/ke_urb_sync.h"
#include "shared/kernel/ke_wait.h"

#include "kxsim/world.h"
#include "sim/usb/usb_bus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The same key in two widths: the simulated registry takes the narrow text, the functions under
// test the wide one. They must be changed together.
constexpr char kKey[] = "\\REGISTRY\\Machine\\System\\Kzx8Test";
constexpr WCHAR kKeyW[] = L"\\REGISTRY\\Machine\\System\\Kzx8Test";

int64_t elapsedMs(const kxsim::World& world, int64_t since)
{
    // The clock counts in units of 100 ns, so 10000 of them make a millisecond.
    return (world.now() - since) / 10000;
}

class KernelServices : public ::testing::Test {
protected:
    kxsim::World world{5};
};

TEST_F(KernelServices, RegistryReadTakesTheValueOrTheDefault)
{
    world.registry().createKey(kKey);
    world.registry().setDword(kKey, "Level", 42);
    EXPECT_EQ(registryGetLong(kKeyW, L"Level", 7), 42);
    EXPECT_EQ(registryGetLong(kKeyW, L"Missing", 7), 7);
    EXPECT_FALSE(world.logContains("WARNING")) << "a missing value is no failure";
}

TEST_F(KernelServices, FailedRegistryReadWarnsOnceAndAnswersTheDefault)
{
    world.registry().createKey(kKey);
    // The value exists but has the wrong type. Unlike a missing value this counts as a failure, so
    // it is logged and the default is returned.
    world.registry().setString(kKey, "Text", "not a number");
    EXPECT_EQ(registryGetLong(kKeyW, L"Text", 3), 3);
    EXPECT_TRUE(world.logContains(
        "WARNING registryGetLong failed \\REGISTRY\\Machine\\System\\Kzx8Test Text default:3"));
    // Emptied here so that the sizes below count only the warnings of the reads that follow.
    world.clearLog();
    // A missing key is logged as a failure too, whereas a missing value inside an existing key is
    // not.
    EXPECT_EQ(registryGetLong(L"\\REGISTRY\\Machine\\System\\Nowhere", L"Level", -1), -1);
    EXPECT_EQ(world.log().size(), 1u);

    // The C library's wide strings have 32-bit characters here.
    std::u16string deep(u"\\REGISTRY\\Machine\\System\\Kzx8Test\\");
    deep.append(600, u'x');
    EXPECT_EQ(registryGetLong(reinterpret_cast<PCWSTR>(deep.c_str()), L"Level", 9), 9)
        << "a path longer than 515 characters fails";
    EXPECT_EQ(world.log().size(), 2u);
}

// The key buffer holds 516 characters, so 515 is the longest path that keeps its terminating zero.
TEST_F(KernelServices, RegistryPathsUpTo515CharactersAreRead)
{
    for (size_t length : {515u, 516u}) {
        std::string key(kKey);
        key.append("\\");
        // Pads the path, separator included, to exactly the wanted length. Both keys exist and
        // hold 42, so the default 9 at 516 can come only from the length.
        key.append(length - key.size(), 'k');
        world.registry().createKey(key);
        world.registry().setDword(key, "Level", 42);
        std::u16string wide(key.begin(), key.end());
        EXPECT_EQ(registryGetLong(reinterpret_cast<PCWSTR>(wide.c_str()), L"Level", 9),
                  length == 515 ? 42 : 9)
            << length << " characters";
    }
}

TEST_F(KernelServices, RegistryWriteStoresADword)
{
    world.registry().createKey(kKey);
    EXPECT_EQ(registrySetLong(kKeyW, L"Check", 0), STATUS_SUCCESS);
    // The lookup gives an optional, so an absent value would not compare equal to 0: the zero was
    // really stored.
    EXPECT_EQ(world.registry().dword(kKey, "Check"), 0u);
}

TEST_F(KernelServices, WaitAtDispatchLevelOnlyPolls)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    int64_t start = world.now();
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    // A timeout of 0 never blocks, so it is allowed at DISPATCH_LEVEL and gives the honest answer
    // that the event is not set.
    EXPECT_EQ(KeWaitForEvent(&event, 0, 4), STATUS_TIMEOUT);
    // A wait that would block is logged and returns at once with STATUS_SUCCESS, although nobody
    // set the event. At raised level success therefore does not mean that the event was signaled.
    EXPECT_EQ(KeWaitForEvent(&event, 10, 5), STATUS_SUCCESS);
    // The sleep goes through the same check and is logged with ID 16. The unchanged clock shows
    // that neither call waited.
    KeSleep(100);
    KeLowerIrql(irql);
    EXPECT_EQ(world.now(), start);
    EXPECT_TRUE(world.logContains("KeWaitForEvent - invalid IRQ Level 2 / timeout 10 /ID 5"));
    EXPECT_TRUE(world.logContains("KeWaitForEvent - invalid IRQ Level 2 / timeout 100 /ID 16"));
}

TEST_F(KernelServices, WaitAtPassiveLevelRunsOutInVirtualTime)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    int64_t start = world.now();
    EXPECT_EQ(KeWaitForEvent(&event, 50, 1), STATUS_TIMEOUT);
    EXPECT_EQ(elapsedMs(world, start), 50);
    KeSleep(30);
    // The 50 ms of the wait that ran out and the 30 ms of the sleep add up to 80.
    EXPECT_EQ(elapsedMs(world, start), 80);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    // A notification event stays set, so this wait is satisfied at once.
    EXPECT_EQ(KeWaitForEvent(&event, -1, 1), STATUS_SUCCESS);
}

TEST_F(KernelServices, WideTextBecomesAnsiInABufferOfTheSameSize)
{
    // Both sizes start at 1, so the checks prove that the call wrote them, also the 0 for null
    // text.
    USHORT size16 = 1;
    ULONG size32 = 1;
    char* text = kxWideToAnsi(L"KZX-8", &size16, &size32);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "KZX-8");
    // Five characters and the terminating zero at two bytes each make 12, the size of the wide
    // text. The block must be freed with this size, not with the 6 bytes that the narrow text
    // uses.
    EXPECT_EQ(size16, 12);
    EXPECT_EQ(size32, 12u);
    kxFree(text, size32);
    EXPECT_EQ(kxWideToAnsi(nullptr, &size16, &size32), nullptr);
    EXPECT_EQ(size32, 0u);
}

class SynchronousUrb : public KernelServices {
protected:
    // Built after the world from the base class, which the bus refers to, and before the port,
    // which comes from plugging into the bus.
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug("probe");
    // 18 bytes is the length of a USB device descriptor. The request block keeps a pointer to this
    // buffer, so both live as long as the test.
    UCHAR buffer[18] = {};
    URB urb = {};

    void SetUp() override
    {
        UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                     USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, buffer, nullptr,
                                     sizeof(buffer), nullptr);
    }

    void answer(kxsim::devices::Handshake handshake)
    {
        // From here on the hook gives this handshake without data to every control request. Until
        // it is set the model answers by itself.
        port.device().controlHook = [handshake](const kxsim::devices::SetupPacket&,
                                                std::span<const uint8_t>) {
            return std::optional<kxsim::devices::ControlReply>{{handshake, {}}};
        };
    }
};

TEST_F(SynchronousUrb, RequestThatNeverCompletesIsCancelledAfterTwoSeconds)
{
    // A device that answers NAK asks the host to try again later, so the request stays pending
    // until the sender gives up.
    answer(kxsim::devices::Handshake::Nak);
    int64_t start = world.now();
    EXPECT_EQ(submitUrbSync(&urb, port.pdo()), STATUS_CANCELLED);
    EXPECT_GE(elapsedMs(world, start), 2000);
    EXPECT_LT(elapsedMs(world, start), 2010);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_CANCELED);
    // The request block belongs to the test, so the cancelled request must have left the bus
    // before the call returns; otherwise it could still write to the block.
    EXPECT_EQ(port.pendingRequests(), 0u);
}

TEST_F(SynchronousUrb, CompletedRequestAnswersSuccessAndLeavesTheOutcomeInTheUrb)
{
    EXPECT_EQ(submitUrbSync(&urb, port.pdo()), STATUS_SUCCESS);
    // The second byte of a descriptor is its type, so this shows that real data arrived.
    EXPECT_EQ(buffer[1], USB_DEVICE_DESCRIPTOR_TYPE);
    answer(kxsim::devices::Handshake::Stall);
    // The return value says only that the request completed. A stall shows in the block's own
    // status, so a caller has to check both.
    EXPECT_EQ(submitUrbSync(&urb, port.pdo()), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_HALTED);
}

TEST_F(SynchronousUrb, RefusesBadArgumentsAndRaisedLevel)
{
    EXPECT_EQ(submitUrbSync(nullptr, port.pdo()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(submitUrbSync(&urb, nullptr), STATUS_INVALID_PARAMETER);
    urb.UrbHeader.Function = 0x7777;
    EXPECT_EQ(submitUrbSync(&urb, port.pdo()), STATUS_NOT_SUPPORTED) << "answered at once";
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    // The block still holds the bad function code, yet the answer is the level error: the level is
    // checked before the request is sent.
    EXPECT_EQ(submitUrbSync(&urb, port.pdo()), STATUS_INVALID_LEVEL);
    KeLowerIrql(irql);
}

} // namespace
