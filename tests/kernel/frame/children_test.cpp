// The children's identities and their Plug and Play and power answers.
#include "tests/kernel/frame/child_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string narrow(const WCHAR* text)
{
    std::string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

struct IdentityCase {
    USHORT vendor;
    USHORT product;
    UCHAR interfaceNumber;
    bool midiField;
    const char* fixed;
    const char* expected;
};

constexpr IdentityCase kIdentities[] = {
    {0x0D8C, 0x000E, 3, false, nullptr, "USB\\VID_0D8C&PID_000E&MI_03"},
    {0x0D8C, 0x000E, 0, false, nullptr, "USB\\VID_0D8C&PID_000E"},
    {0x0644, 0x8041, 0, true, nullptr, "USB\\VID_0644&PID_8041&MIDI_00"},
    {0x0A4A, 0xAA03, 0x1B, false, nullptr, "USB\\VID_0A4A&PID_AA03&MI_1B"},
    {0, 0, 0, false, kMmeHardwareId, kMmeHardwareId},
    {0, 0, 0, false, nullptr, ""},
};

TEST(ChildIdentity, HardwareIdsFollowTheDeviceAndItsMidiInterface)
{
    ChildRig rig(41, false);
    for (const IdentityCase& c : kIdentities) {
        PDEVICE_OBJECT object = nullptr;
        ASSERT_EQ(IoCreateDevice(rig.driver.object(), sizeof(KxSubDeviceExtension), nullptr,
                                 KXDEVICE_TYPE_MIDI, 0, FALSE, &object),
                  STATUS_SUCCESS);
        auto* child = static_cast<KxSubDeviceExtension*>(object->DeviceExtension);
        child->init(nullptr, object, c.vendor, c.product, c.interfaceNumber, c.fixed,
                    kMidiDeviceText, c.midiField);
        EXPECT_STREQ(child->mIdentity, c.expected);
        EXPECT_STREQ(child->mDeviceText, kMidiDeviceText);
        child->removeDevice(); // the extension goes with the object
    }
}

class ChildPnp : public ::testing::Test {
protected:
    ChildPnp() : rig(43, true)
    {
        rig.plug();
        rig.world.runFor(50);
    }

    std::string queryId(PDEVICE_OBJECT child, BUS_QUERY_ID_TYPE type, NTSTATUS& status)
    {
        static BUS_QUERY_ID_TYPE wanted;
        wanted = type;
        ULONG_PTR answer = 0;
        status = sendPnp(
            child, IRP_MN_QUERY_ID,
            [](PIO_STACK_LOCATION s) { s->Parameters.QueryId.IdType = wanted; }, &answer);
        auto* text = reinterpret_cast<PWCHAR>(answer);
        std::string out = status == STATUS_SUCCESS ? narrow(text) : "";
        if (status == STATUS_SUCCESS && text)
            ExFreePool(text);
        return out;
    }

    ChildRig rig;
};

TEST_F(ChildPnp, BothChildrenAreReportedAndStarted)
{
    ASSERT_NE(rig.mmeChild(), nullptr);
    ASSERT_NE(rig.midiChild(), nullptr);
    EXPECT_EQ(rig.world.pnp().state(rig.world.pnp().find(kMmeHardwareId)),
              kxsim::DeviceState::Started);
    EXPECT_EQ(rig.world.pnp().state(rig.world.pnp().find(kMidiChildId)),
              kxsim::DeviceState::Started);
    EXPECT_TRUE(rig.extensionOf(rig.midiChild())->isStarted());
    EXPECT_TRUE(rig.world.logContains("Create MIDI Device"));
    EXPECT_TRUE(rig.world.logContains("Create MME Device"));
}

TEST_F(ChildPnp, QueryIdAnswersTheIdentityAndTheInstance)
{
    NTSTATUS status = 0;
    EXPECT_EQ(queryId(rig.midiChild(), BusQueryHardwareIDs, status), kMidiChildId);
    EXPECT_EQ(queryId(rig.mmeChild(), BusQueryDeviceID, status), kMmeHardwareId);
    EXPECT_EQ(queryId(rig.mmeChild(), BusQueryInstanceID, status), "ID01");
    EXPECT_EQ(queryId(rig.midiChild(), BusQueryInstanceID, status), "ID01");
    queryId(rig.midiChild(), BusQueryContainerID, status);
    EXPECT_EQ(status, STATUS_NOT_SUPPORTED); // the incoming status stays
}

TEST_F(ChildPnp, DeviceTextAndCapabilities)
{
    ULONG_PTR answer = 0;
    ASSERT_EQ(sendPnp(
                  rig.mmeChild(), IRP_MN_QUERY_DEVICE_TEXT,
                  [](PIO_STACK_LOCATION s) {
                      s->Parameters.QueryDeviceText.DeviceTextType = DeviceTextDescription;
                  },
                  &answer),
              STATUS_SUCCESS);
    EXPECT_EQ(narrow(reinterpret_cast<PWCHAR>(answer)), "KZX-8");
    ExFreePool(reinterpret_cast<PVOID>(answer));

    static DEVICE_CAPABILITIES capabilities;
    capabilities = {};
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_QUERY_CAPABILITIES,
                      [](PIO_STACK_LOCATION s) {
                          s->Parameters.DeviceCapabilities.Capabilities = &capabilities;
                      }),
              STATUS_SUCCESS);
    EXPECT_TRUE(capabilities.SilentInstall);
    EXPECT_TRUE(capabilities.SurpriseRemovalOK);
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_QUERY_CAPABILITIES), STATUS_NOT_SUPPORTED);
}

TEST_F(ChildPnp, RelationsAnswerOnlyTheTargetDevice)
{
    ULONG_PTR answer = 0;
    ASSERT_EQ(sendPnp(
                  rig.midiChild(), IRP_MN_QUERY_DEVICE_RELATIONS,
                  [](PIO_STACK_LOCATION s) {
                      s->Parameters.QueryDeviceRelations.Type = TargetDeviceRelation;
                  },
                  &answer),
              STATUS_SUCCESS);
    auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(answer);
    ASSERT_NE(relations, nullptr);
    ASSERT_EQ(relations->Count, 1u);
    EXPECT_EQ(relations->Objects[0], rig.midiChild());
    ObDereferenceObject(relations->Objects[0]);
    ExFreePool(relations);
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_QUERY_DEVICE_RELATIONS,
                      [](PIO_STACK_LOCATION s) {
                          s->Parameters.QueryDeviceRelations.Type = BusRelations;
                      }),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_QUERY_BUS_INFORMATION), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_QUERY_PNP_DEVICE_STATE), STATUS_SUCCESS);
}

// A low power state is taken as D3 and refuses the MIDI requests until D0.
TEST_F(ChildPnp, LowPowerRefusesMidiRequestsUntilD0)
{
    KxSubDeviceExtension* midi = rig.extensionOf(rig.midiChild());
    EXPECT_EQ(sendPower(rig.midiChild(), PowerDeviceD2), STATUS_SUCCESS);
    EXPECT_TRUE(midi->isLowPower());
    ULONG port = 0;
    EXPECT_EQ(sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_GET_PORT_STATUS, nullptr, &port),
              STATUS_POWER_STATE_INVALID);
    EXPECT_EQ(sendPower(rig.midiChild(), PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_GET_PORT_STATUS, nullptr, &port),
              STATUS_SUCCESS);
    EXPECT_EQ(port, 3u);
}

// The control interface is the parent's alone. The refusal's text has no line end of its own,
// so two refusals run together in the debug output.
TEST_F(ChildPnp, ControlRequestsToAChildAreRefused)
{
    rig.world.clearLog();
    for (PDEVICE_OBJECT child : {rig.midiChild(), rig.mmeChild()}) {
        PIRP irp = IoAllocateIrp(child->StackSize, FALSE);
        PIO_STACK_LOCATION stack = prepareRequest(irp, IRP_MJ_DEVICE_CONTROL, 0);
        stack->Parameters.DeviceIoControl.IoControlCode = KXIOCTL_GET_DRIVER_VERSION;
        EXPECT_EQ(sendAndWait(child, irp, nullptr), STATUS_INVALID_PARAMETER);
    }
    EXPECT_TRUE(rig.world.logContains(
        "KxKernelDevice::DISPIOCTL - !bValidRequestKxKernelDevice::DISPIOCTL - !bValidRequest"));
}

TEST_F(ChildPnp, StoppedChildRefusesAndSurpriseRemovedChildIsGone)
{
    ULONG port = 0;
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_GET_PORT_STATUS, nullptr, &port),
              STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(sendPnp(rig.midiChild(), IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
    EXPECT_EQ(sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_GET_PORT_STATUS, nullptr, &port),
              STATUS_DEVICE_REMOVED);
}

TEST_F(ChildPnp, UnplugRemovesBothChildrenWithNothingLeft)
{
    rig.bus.unplug(*rig.port);
    rig.world.runFor(100);
    EXPECT_TRUE(rig.world.logContains("...REMOVE MIDI"));
    EXPECT_TRUE(rig.world.logContains("...REMOVE WDM"));
}

} // namespace
