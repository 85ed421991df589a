// The MIDI child's link with a stand-in MIDI driver: the connect handshake, the direct calls,
// the local USB answers, and transfers forwarded to the device and cancelled.
#include "kernel/device/kx_device.h"
#include "kernel/device/usb_descriptors.h"
#include "shared/version.h"
#include "tests/kernel/frame/child_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

NTSTATUS NTAPI keepRequest(PDEVICE_OBJECT, PIRP, PVOID)
{
    return STATUS_MORE_PROCESSING_REQUIRED;
}

class MidiLink : public ::testing::Test {
protected:
    MidiLink() : client(), rig(51, true)
    {
        rig.plug();
        rig.world.runFor(50);
    }

    NTSTATUS connect()
    {
        client.prepare();
        return sendInternal(rig.midiChild(), KXMIDI_LINK_CONNECT, &client.record, nullptr);
    }
    NTSTATUS submit(URB& urb)
    {
        return sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_SUBMIT_URB, nullptr, &urb);
    }
    static URB bulk(ULONG_PTR pipe, void* data, ULONG length, bool in)
    {
        URB urb{};
        auto& t = urb.UrbBulkOrInterruptTransfer;
        t.Hdr.Length = sizeof(t);
        t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        t.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(pipe);
        t.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
        t.TransferBuffer = data;
        t.TransferBufferLength = length;
        return urb;
    }

    MidiTestClient client; // outlives the rig, whose removal still tells it
    ChildRig rig;
};

TEST_F(MidiLink, ConnectFillsTheRecordAndAttachIsAnswered)
{
    ASSERT_NE(rig.midiChild(), nullptr);
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    EXPECT_EQ(client.record.mpKernelContext, rig.kernel());
    EXPECT_EQ(client.record.mpLowerDeviceObject, rig.kernel()->lowerDriver());
    EXPECT_EQ(client.record.mIdVendor, 0x0A4A);
    EXPECT_EQ(client.record.mInterfaceNumber, 3u);
    EXPECT_EQ(client.record.mInEndpointAddress, kRigMidiIn);
    EXPECT_EQ(client.record.mOutEndpointAddress, kRigMidiOut);
    int other = 0;
    EXPECT_EQ(client.call(KXMIDI_CALL_ATTACH, 0, &other), 1u);
    EXPECT_TRUE(client.notifications.empty());
    EXPECT_EQ(client.call(KXMIDI_CALL_ATTACH, 0, &client), 1u);
    EXPECT_EQ(client.notifications, std::vector<uint32_t>{KXMIDI_NOTIFY_CONFIGURED});
    EXPECT_EQ(client.call(99, 0, nullptr), 0u);
}

TEST_F(MidiLink, BadConnectsAreRefusedAndKeepTheFirstClient)
{
    client.prepare();
    client.record.mVersion = KX_INTERFACE_VERSION - 1;
    EXPECT_EQ(sendInternal(rig.midiChild(), KXMIDI_LINK_CONNECT, &client.record, nullptr),
              STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(rig.kernel()->isMidiClientLinked());
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    MidiTestClient second;
    second.prepare();
    EXPECT_EQ(sendInternal(rig.midiChild(), KXMIDI_LINK_CONNECT, &second.record, nullptr),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(second.record.mpKernelContext, nullptr);
    client.call(KXMIDI_CALL_DETACH, 0, &client);
    EXPECT_FALSE(rig.kernel()->isMidiClientLinked());
}

TEST_F(MidiLink, PipeInformationOfKnownAndUnknownEndpoints)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    USBD_PIPE_INFORMATION pipe;
    std::memset(&pipe, 0xAB, sizeof(pipe));
    EXPECT_EQ(client.call(KXMIDI_CALL_GET_PIPE_INFO, kRigMidiIn << 16 | 3 << 8, &pipe), 1u);
    EXPECT_EQ(pipe.EndpointAddress, kRigMidiIn);
    EXPECT_EQ(pipe.MaximumPacketSize, 64);
    EXPECT_EQ(pipe.MaximumTransferSize, KXMIDI_PIPE_MAX_TRANSFER);
    EXPECT_EQ(pipe.PipeFlags, 2u);
    EXPECT_NE(pipe.PipeHandle, nullptr);
    std::memset(&pipe, 0xAB, sizeof(pipe));
    EXPECT_EQ(client.call(KXMIDI_CALL_GET_PIPE_INFO, 0x85 << 16 | 3 << 8, &pipe), 1u);
    EXPECT_EQ(pipe.MaximumPacketSize, 0);
    EXPECT_EQ(pipe.EndpointAddress, 0);
    EXPECT_EQ(pipe.MaximumTransferSize, 0xABABABABu);
}

// Local answers: the configuration descriptor of the MIDI interface alone, a selection with
// local handles, the port status and the requests that do nothing.
TEST_F(MidiLink, LocalUsbAnswers)
{
    std::vector<uint8_t> buffer(512);
    URB urb{};
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = 2;
    d.TransferBuffer = buffer.data();
    d.TransferBufferLength = static_cast<ULONG>(buffer.size());
    ASSERT_EQ(submit(urb), STATUS_SUCCESS);
    USBInterface* midi = rig.kernel()->device()->interfaceMidi();
    ULONG total = 9 + midi->rawLength();
    EXPECT_EQ(d.TransferBufferLength, total);
    EXPECT_EQ(buffer[4], 1); // one interface
    EXPECT_EQ(buffer[2] | buffer[3] << 8, static_cast<int>(total));
    EXPECT_EQ(buffer[9 + 5], 1); // audio class
    EXPECT_EQ(buffer[9 + 6], 3); // MIDI streaming
    d.TransferBufferLength = 9;
    ASSERT_EQ(submit(urb), STATUS_SUCCESS);
    EXPECT_EQ(d.TransferBufferLength, 9u);

    std::vector<uint8_t> select(sizeof(_URB_SELECT_CONFIGURATION) +
                                12 * sizeof(USBD_PIPE_INFORMATION));
    auto* config = reinterpret_cast<PURB>(select.data());
    config->UrbSelectConfiguration.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    config->UrbSelectConfiguration.Interface.InterfaceNumber = 3;
    config->UrbSelectConfiguration.Interface.NumberOfPipes = 12;
    ASSERT_EQ(submit(*config), STATUS_SUCCESS);
    auto& info = config->UrbSelectConfiguration.Interface;
    EXPECT_EQ(info.NumberOfPipes, 12u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.InterfaceHandle), 2u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.Pipes[0].PipeHandle), 3u);
    EXPECT_EQ(info.Pipes[1].EndpointAddress, kRigMidiIn);
    EXPECT_EQ(info.Pipes[2].PipeHandle, nullptr); // only two endpoints

    ULONG port = 0;
    EXPECT_EQ(sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_GET_PORT_STATUS, nullptr, &port),
              STATUS_SUCCESS);
    EXPECT_EQ(port, 3u);
    EXPECT_EQ(sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_GET_PORT_STATUS, nullptr, nullptr),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sendInternal(rig.midiChild(), IOCTL_INTERNAL_USB_RESET_PORT, nullptr, nullptr),
              STATUS_SUCCESS);
    URB reset{};
    reset.UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    reset.UrbHeader.Status = 0xC0000004;
    EXPECT_EQ(submit(reset), STATUS_SUCCESS);
    EXPECT_EQ(reset.UrbHeader.Status, 0u);
}

// A transfer on local pipe handle 3 reaches the device's first MIDI endpoint; a read on the IN
// pipe gets what the device sends (here the OUT packet, which the device loops back).
TEST_F(MidiLink, BulkTransfersReachTheDeviceThroughTheLocalHandles)
{
    rig.port->device().recordPackets(true);
    uint8_t notes[] = {0x09, 0x90, 0x3C, 0x40};
    URB out = bulk(3, notes, sizeof(notes), false);
    ASSERT_EQ(submit(out), STATUS_SUCCESS);
    const auto& log = rig.port->device().packetLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].endpoint, kRigMidiOut);
    EXPECT_EQ(log[0].data, std::vector<uint8_t>(notes, notes + sizeof(notes)));
    EXPECT_NE(reinterpret_cast<ULONG_PTR>(out.UrbBulkOrInterruptTransfer.PipeHandle), 3u);

    std::vector<uint8_t> room(64);
    URB in = bulk(4, room.data(), 64, true);
    ASSERT_EQ(submit(in), STATUS_SUCCESS);
    EXPECT_EQ(in.UrbBulkOrInterruptTransfer.TransferBufferLength, sizeof(notes));
    EXPECT_EQ(room[1], 0x90);
}

// A read that the device does not answer stays out until the client cancels it; the forwarded
// request is cancelled with it and the slot can be used again.
TEST_F(MidiLink, CancellingTheClientsReadCancelsTheForwardedOne)
{
    std::vector<uint8_t> room(64);
    URB in = bulk(4, room.data(), 64, true);
    PIRP irp = IoAllocateIrp(rig.midiChild()->StackSize, FALSE);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = &in;
    IoSetCompletionRoutine(irp, keepRequest, nullptr, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(rig.midiChild(), irp), STATUS_PENDING);
    rig.world.runFor(20);
    EXPECT_TRUE(IoCancelIrp(irp));
    rig.world.runFor(20);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_CANCELLED);
    IoFreeIrp(irp);
    uint8_t reply[] = {0x0F, 0xF8, 0, 0};
    rig.port->device().fifo(kRigMidiIn).push(reply);
    URB again = bulk(4, room.data(), 64, true);
    EXPECT_EQ(submit(again), STATUS_SUCCESS);
}

// While a format change restarts the device, the MIDI child holds back its transfers: every
// request the device sees meanwhile finds the child stopping. Afterwards MIDI flows again.
TEST_F(MidiLink, FormatChangeHoldsTheMidiChildWhileTheDeviceRestarts)
{
    KxSubDeviceExtension* child = rig.extensionOf(rig.midiChild());
    std::vector<bool> stoppingSeen;
    rig.port->device().controlHook = [&](const kxsim::devices::SetupPacket&,
                                         std::span<const uint8_t>) {
        stoppingSeen.push_back(child->mbStopping != FALSE);
        return std::optional<kxsim::devices::ControlReply>{};
    };
    {
        KeDispatchLock lock;
        lock.lock(rig.kernel(), "test");
        StreamFormat format = *rig.kernel()->device()->currentFormat();
        format.Frequency = format.Frequency == 48000 ? 44100 : 48000;
        rig.kernel()->device()->setFormat(format);
        EXPECT_EQ(rig.kernel()->device()->currentFormat()->Frequency, format.Frequency);
    }
    rig.port->device().controlHook = nullptr;
    ASSERT_FALSE(stoppingSeen.empty());
    EXPECT_EQ(std::count(stoppingSeen.begin(), stoppingSeen.end(), false), 0);
    EXPECT_FALSE(child->mbStopping);

    uint8_t reply[] = {0x0F, 0xF8, 0, 0};
    rig.port->device().fifo(kRigMidiIn).push(reply);
    std::vector<uint8_t> room(64);
    URB in = bulk(4, room.data(), 64, true);
    EXPECT_EQ(submit(in), STATUS_SUCCESS);
    EXPECT_EQ(room[1], 0xF8);
}

// Removing the child tells the client, which detaches from inside the notification and leaves
// no reference behind (the end-of-run checks would name it).
TEST_F(MidiLink, RemovalTellsTheClientWhichDetaches)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.world.pnp().remove(rig.world.pnp().find(kMidiChildId)));
    EXPECT_EQ(client.notifications.back(), KXMIDI_NOTIFY_REMOVED);
    EXPECT_FALSE(rig.kernel()->isMidiClientLinked());
    EXPECT_TRUE(rig.world.logContains("...REMOVE MIDI"));
}

TEST_F(MidiLink, UnconfigureAndConfigureAreAnnounced)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    KeDispatchLock lock;
    lock.lock(rig.kernel(), "test");
    rig.kernel()->unconfigureDevice();
    EXPECT_EQ(rig.kernel()->translateMidiHandle(3), 0u);
    EXPECT_EQ(rig.kernel()->configureDevice(false), STATUS_SUCCESS);
    EXPECT_EQ(client.notifications,
              (std::vector<uint32_t>{KXMIDI_NOTIFY_UNCONFIGURE, KXMIDI_NOTIFY_CONFIGURED}));
    EXPECT_NE(rig.kernel()->translateMidiHandle(3), 0u);
    EXPECT_EQ(rig.kernel()->translateMidiHandle(0x12345678), 0x12345678u);
}

} // namespace
