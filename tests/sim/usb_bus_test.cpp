// The simulated USB bus as a function driver meets it: requests pend and complete at bus time,
// isochronous packets keep to their frames, and the device can leave and come back.
#include "sim/usb/usb_bus.h"
#include "tests/support/simusb_requests.h"

#include <usbbusif.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

using kxsim::devices::Handshake;

// Each test gets its own world, bus and plugged device. The members must stay in this order,
// because the bus needs the world and the port comes from the bus.
class UsbBus : public ::testing::Test {
protected:
    kxsim::World world{7};
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug("probe-loopback");

    // Static, and reaching the bus through sBus, so that it can be passed as a plain callback with
    // nothing captured. SetUp must have pointed sBus at this test's bus before the first call.
    static uint32_t frameNow() { return sBus->frameNumber(); }
    void SetUp() override { sBus = &bus; }

    PDEVICE_OBJECT pdo() { return port.pdo(); }

    // The probe's interfaces with the isochronous pipes of alternate setting 1 in use.
    PURB configure(std::vector<uint8_t>& descriptor)
    {
        descriptor = simusb::configurationDescriptor(pdo());
        // The URB comes from pool and belongs to the caller, who frees it with ExFreePool after
        // the last use of its pipe records.
        return simusb::selectConfiguration(pdo(), descriptor, 1);
    }

    // Interface records differ in length, since each ends in its own pipe array, so they are
    // walked by Length and not indexed. For interfaceIndex 1 the loop steps once, past record 0.
    // Both indices must exist in the selected configuration, and the returned reference points
    // into the URB and dies with it.
    static USBD_PIPE_INFORMATION& pipe(PURB selected, ULONG interfaceIndex, ULONG pipeIndex)
    {
        auto* record = &selected->UrbSelectConfiguration.Interface;
        for (ULONG i = 0; i < interfaceIndex; ++i)
            record = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(
                reinterpret_cast<UCHAR*>(record) + record->Length);
        return record->Pipes[pipeIndex];
    }

    static inline kxsim::usb::Bus* sBus = nullptr;
};

TEST_F(UsbBus, RequestPendsAndCompletesInALaterFrameAtDispatchLevel)
{
    // Zeroed so that the check after submission can recognise an untouched buffer: a device
    // descriptor's first byte is its length, 18, not 0.
    UCHAR descriptor[18] = {};
    URB urb = {};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, descriptor, nullptr,
                                 sizeof(descriptor), nullptr);
    simusb::Submission record;
    uint32_t submitted = bus.frameNumber();
    simusb::submit(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &urb, record, frameNow);

    EXPECT_EQ(record.callStatus, STATUS_PENDING);
    EXPECT_FALSE(record.completed);
    EXPECT_EQ(descriptor[0], 0) << "the buffer is written at bus time, not at submission";

    world.runFor(3);
    ASSERT_TRUE(record.completed);
    EXPECT_EQ(record.completionIrql, DISPATCH_LEVEL);
    EXPECT_GT(record.completionFrame, submitted);
    EXPECT_EQ(record.status, STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u);
    EXPECT_EQ(descriptor[1], USB_DEVICE_DESCRIPTOR_TYPE);
}

TEST_F(UsbBus, SelectedConfigurationGivesPipesAndTellsTheDevice)
{
    std::vector<uint8_t> descriptor;
    PURB selected = configure(descriptor);
    EXPECT_NE(selected->UrbSelectConfiguration.ConfigurationHandle, nullptr);
    // Record 1 is the second interface, whose pipes are those of alternate setting 1. Address 0x03
    // has its top bit clear, so the endpoint carries data from host to device.
    USBD_PIPE_INFORMATION& isoOut = pipe(selected, 1, 0);
    EXPECT_EQ(isoOut.EndpointAddress, 0x03);
    EXPECT_EQ(isoOut.PipeType, UsbdPipeTypeIsochronous);
    EXPECT_EQ(isoOut.MaximumPacketSize, 192);
    EXPECT_NE(isoOut.PipeHandle, nullptr);
    EXPECT_EQ(port.device().configuration(), 1);
    EXPECT_EQ(port.device().alternateSetting(1), 1);
    ExFreePool(selected);
}

TEST_F(UsbBus, ControlRequestsReachTheDeviceAndStallsHaltThem)
{
    // The hook answers request 0x42 only. For others, nullopt leaves the reply to the device
    // itself, which stalls the class request sent further down.
    port.device().controlHook =
        [](const kxsim::devices::SetupPacket& setup,
           std::span<const uint8_t>) -> std::optional<kxsim::devices::ControlReply> {
        if (setup.request == 0x42)
            return kxsim::devices::ControlReply{Handshake::Ack, {1, 2, 3}};
        return std::nullopt;
    };
    UCHAR answer[8] = {};
    URB urb = {};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), USBD_TRANSFER_DIRECTION_IN,
                          0, 0x42, 0x1234, 0x0005, answer, nullptr, sizeof(answer), nullptr);
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, 3u);
    EXPECT_EQ(answer[2], 3);
    const auto& last = port.device().controlLog().back().setup;
    // 0xC0 is 0x80 for device to host, 0x40 for a vendor request and 0 for the device as
    // recipient.
    EXPECT_EQ(last.requestType, 0xC0);
    EXPECT_EQ(last.value, 0x1234);
    EXPECT_EQ(last.index, 5);

    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE,
                          sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, 0x01, 0, 0, nullptr,
                          nullptr, 0, nullptr);
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &urb), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_HALTED);
    // 0x21 is 0x20 for a class request plus 1 for an interface as recipient; the direction bit is
    // clear because the URB was built without the IN flag.
    EXPECT_EQ(port.device().controlLog().back().setup.requestType, 0x21);
}

TEST_F(UsbBus, BulkDataCrossesTheBusAndComesBackThroughTheLoopback)
{
    std::vector<uint8_t> descriptor;
    PURB selected = configure(descriptor);
    std::vector<UCHAR> out(150);
    // The values 0 to 149 all differ and fit in a byte, so a lost, repeated or misplaced piece
    // would break the comparison at the end.
    std::iota(out.begin(), out.end(), 0);
    URB urb = {};
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipe(selected, 0, 0).PipeHandle, out.data(), nullptr,
                                           static_cast<ULONG>(out.size()), 0, nullptr);
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &urb), STATUS_SUCCESS);

    // The read asks for 256 bytes while 150 are waiting, so it ends early; USBD_SHORT_TRANSFER_OK
    // declares that acceptable, and the length then reports 150.
    std::vector<UCHAR> in(256);
    UsbBuildInterruptOrBulkTransferRequest(
        &urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe(selected, 0, 1).PipeHandle, in.data(),
        nullptr, static_cast<ULONG>(in.size()), USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK,
        nullptr);
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
    ExFreePool(selected);
}

// Four packets from two frames back: those of the past frames and of the current one are late.
TEST_F(UsbBus, IsochronousPacketsOnPastFramesFailAndTheRestAreReadAtTheirFrame)
{
    std::vector<uint8_t> descriptor;
    PURB selected = configure(descriptor);
    port.device().recordPackets(true);
    constexpr ULONG kPackets = 4, kSize = 8;
    // An isochronous URB ends in one packet record per packet, so its size depends on the count
    // and a plain URB object would not do. The vector also zeroes the fields that are not set
    // below.
    std::vector<UCHAR> urbBytes(GET_ISO_URB_SIZE(kPackets));
    auto* urb = reinterpret_cast<PURB>(urbBytes.data());
    std::vector<UCHAR> data(kPackets * kSize, 0xAA);
    auto& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(urbBytes.size());
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe(selected, 1, 0).PipeHandle;
    iso.TransferBuffer = data.data();
    iso.TransferBufferLength = static_cast<ULONG>(data.size());
    iso.NumberOfPackets = kPackets;
    uint32_t now = bus.frameNumber();
    // With now at 100 the packets belong to frames 98, 99, 100 and 101. Only the last is still
    // ahead of the bus at submission, hence three errors and one packet sent at now + 1.
    iso.StartFrame = now - 2;
    for (ULONG n = 0; n < kPackets; ++n)
        iso.IsoPacket[n].Offset = n * kSize;

    simusb::Submission record;
    simusb::submit(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, urb, record);
    // Written after submission: the bus must send what the buffer holds at the packet's frame.
    std::fill(data.begin() + 3 * kSize, data.end(), 0x55);
    world.runUntil([&] { return record.completed; }, 100);

    ASSERT_TRUE(record.completed);
    EXPECT_EQ(iso.ErrorCount, 3u);
    for (ULONG n = 0; n < 3; ++n)
        EXPECT_EQ(iso.IsoPacket[n].Status, USBD_STATUS_ISO_NA_LATE_USBPORT) << "packet " << n;
    EXPECT_EQ(iso.IsoPacket[3].Status, USBD_STATUS_SUCCESS);
    ASSERT_EQ(port.device().packetLog().size(), 1u);
    const auto& sent = port.device().packetLog().front();
    EXPECT_EQ(sent.frame, now + 1);
    // 0x55 was written after the submission, so 0xAA here would mean that the bus had copied the
    // data too early.
    EXPECT_EQ(sent.data, std::vector<uint8_t>(kSize, 0x55));
    ExFreePool(selected);
}

TEST_F(UsbBus, IsochronousRequestWithEveryPacketLateFailsAsAWhole)
{
    std::vector<uint8_t> descriptor;
    PURB selected = configure(descriptor);
    std::vector<UCHAR> urbBytes(GET_ISO_URB_SIZE(2));
    auto* urb = reinterpret_cast<PURB>(urbBytes.data());
    UCHAR data[16] = {};
    auto& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(urbBytes.size());
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe(selected, 1, 1).PipeHandle;
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    iso.TransferBuffer = data;
    iso.TransferBufferLength = sizeof(data);
    iso.NumberOfPackets = 2;
    // The two packets fall on frames now - 10 and now - 9, both past. Packet 0 keeps offset 0 from
    // the zeroed vector.
    iso.StartFrame = bus.frameNumber() - 10;
    iso.IsoPacket[1].Offset = 8;
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, urb), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(iso.Hdr.Status, USBD_STATUS_ISOCH_REQUEST_FAILED);
    EXPECT_EQ(iso.ErrorCount, 2u);
    ExFreePool(selected);
}

TEST_F(UsbBus, AbortedPipeCompletesItsRequestsAsCancelled)
{
    std::vector<uint8_t> descriptor;
    PURB selected = configure(descriptor);
    UCHAR in[64];
    URB transfer = {};
    UsbBuildInterruptOrBulkTransferRequest(&transfer, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipe(selected, 0, 1).PipeHandle, in, nullptr, sizeof(in),
                                           USBD_TRANSFER_DIRECTION_IN, nullptr);
    simusb::Submission waiting;
    // Nothing has been written to the loopback, so this read stays outstanding and gives the abort
    // something to cancel.
    simusb::submit(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &transfer, waiting);
    world.runFor(5);
    EXPECT_FALSE(waiting.completed) << "nothing to read: the endpoint answers NAK";

    URB abort = {};
    abort.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    abort.UrbPipeRequest.Hdr.Function = URB_FUNCTION_ABORT_PIPE;
    abort.UrbPipeRequest.PipeHandle = pipe(selected, 0, 1).PipeHandle;
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &abort), STATUS_SUCCESS);
    EXPECT_TRUE(waiting.completed);
    EXPECT_EQ(waiting.status, STATUS_CANCELLED);
    EXPECT_EQ(transfer.UrbHeader.Status, USBD_STATUS_CANCELED);
    ExFreePool(selected);
}

TEST_F(UsbBus, StalledPipeStaysHaltedUntilItIsReset)
{
    std::vector<uint8_t> descriptor;
    PURB selected = configure(descriptor);
    USBD_PIPE_HANDLE out = pipe(selected, 0, 0).PipeHandle;
    UCHAR data[8] = {};
    URB transfer = {};
    // The URB is rebuilt for each attempt because completion overwrites TransferBufferLength with
    // the count moved; resubmitting it as it stands could send fewer bytes.
    auto send = [&] {
        UsbBuildInterruptOrBulkTransferRequest(&transfer, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                               out, data, nullptr, sizeof(data), 0, nullptr);
        return simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &transfer);
    };
    port.device().haltEndpoint(0x02);
    EXPECT_EQ(send(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(transfer.UrbHeader.Status, USBD_STATUS_HALTED);

    URB reset = {};
    reset.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
    // This function clears both ends: the host's halted pipe and, through a CLEAR_FEATURE request,
    // the device's endpoint. If either stayed halted, the second send would fail.
    reset.UrbPipeRequest.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    reset.UrbPipeRequest.PipeHandle = out;
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &reset), STATUS_SUCCESS);
    const auto& clear = port.device().controlLog().back().setup;
    EXPECT_EQ(clear.requestType, 0x02);
    EXPECT_EQ(clear.request, USB_REQUEST_CLEAR_FEATURE);
    EXPECT_EQ(clear.index, 0x02);
    EXPECT_EQ(send(), STATUS_SUCCESS);
    ExFreePool(selected);
}

TEST_F(UsbBus, ResetPortGivesTheDeviceItsConfigurationBack)
{
    std::vector<uint8_t> descriptor;
    PURB selected = configure(descriptor);
    port.device().reset();
    // Selecting the configuration has already logged requests; clearing them leaves just those
    // that the port reset sends.
    port.device().clearControlLog();
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_RESET_PORT, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(port.device().configuration(), 1);
    EXPECT_EQ(port.device().alternateSetting(1), 1);
    // The log is indexed next, so the size must hold first. The order of the two matters as well:
    // SET_CONFIGURATION puts the interfaces back to alternate setting 0, so SET_INTERFACE has to
    // follow it.
    ASSERT_EQ(port.device().controlLog().size(), 2u);
    EXPECT_EQ(port.device().controlLog()[0].setup.request, USB_REQUEST_SET_CONFIGURATION);
    EXPECT_EQ(port.device().controlLog()[1].setup.request, USB_REQUEST_SET_INTERFACE);
    ExFreePool(selected);
}

TEST_F(UsbBus, BusInterfaceTellsFrameAndSpeed)
{
    kxsim::usb::Port& fast = bus.plug("probe-high-speed");
    USB_BUS_INTERFACE_USBDI_V1 usbdi = {};
    PIRP irp = IoAllocateIrp(fast.pdo()->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    next->Parameters.QueryInterface.Size = sizeof(usbdi);
    next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&usbdi);
    // A PnP request starts out as not supported, so that a driver which ignores the query can't be
    // mistaken for one that answered it.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // Returning STATUS_MORE_PROCESSING_REQUIRED stops completion at this point and leaves the IRP
    // to the test, which then frees it itself.
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; },
        nullptr, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(fast.pdo(), irp);
    IoFreeIrp(irp);
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_EQ(usbdi.Version, USB_BUSIF_USBDI_VERSION_1);
    EXPECT_TRUE(usbdi.IsDeviceHighSpeed(usbdi.BusContext));

    ULONG before = 0, after = 0;
    EXPECT_EQ(usbdi.QueryBusTime(usbdi.BusContext, &before), STATUS_SUCCESS);
    world.runFor(10);
    EXPECT_EQ(usbdi.QueryBusTime(usbdi.BusContext, &after), STATUS_SUCCESS);
    // Bus time counts whole frames of 1 ms even for a high-speed device, not microframes of 125
    // us, so 10 units of run time add exactly 10.
    EXPECT_EQ(after - before, 10u);
    usbdi.InterfaceDereference(usbdi.BusContext);
}

TEST_F(UsbBus, CyclePortMakesTheDeviceLeaveAndEnumerateAgain)
{
    kxsim::Pnp::Device before = port.node();
    PDEVICE_OBJECT oldPdo = pdo();
    EXPECT_EQ(simusb::call(oldPdo, IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_SUCCESS);
    world.runFor(500);

    // The count includes the first arrival, made by the fixture, so one cycle gives 2.
    EXPECT_EQ(port.enumerations(), 2u);
    EXPECT_TRUE(port.connected());
    EXPECT_NE(port.node(), before);
    EXPECT_NE(world.pnp().state(before), kxsim::DeviceState::Started);
    ULONG bits = 0;
    EXPECT_EQ(simusb::call(pdo(), IOCTL_INTERNAL_USB_GET_PORT_STATUS, &bits), STATUS_SUCCESS);
    EXPECT_EQ(bits, ULONG{USBD_PORT_ENABLED | USBD_PORT_CONNECTED});
}

TEST_F(UsbBus, UnpluggedDeviceFailsItsRequestsAsNotConnected)
{
    UCHAR descriptor[18];
    URB urb = {};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, descriptor, nullptr,
                                 sizeof(descriptor), nullptr);
    // A NAK for every control request keeps the descriptor request outstanding; otherwise it would
    // complete within the time run below and the unplug would have nothing to fail.
    port.device().controlHook = [](const kxsim::devices::SetupPacket&, std::span<const uint8_t>) {
        return std::optional<kxsim::devices::ControlReply>{{Handshake::Nak, {}}};
    };
    simusb::Submission record;
    simusb::submit(pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, &urb, record);
    world.runFor(5);
    // No time is run after the unplug, so the outstanding request must complete within this call.
    bus.unplug(port);
    EXPECT_TRUE(record.completed);
    EXPECT_EQ(record.status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
}

} // namespace
