/*
 * Sends internal control requests to a simulated USB device and records how each completed. The
 * path starts in submit, which ties a Submission to the request; recordCompletion fills it in, and
 * its destructor frees the request. The descriptor helpers go through call, which lets virtual
 * time run until the completion arrives.
 */
#include "tests/support/simusb_requests.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

namespace simusb {

namespace {
// One slot for all requests: a later submit replaces the clock for those still in flight too.
uint32_t (*gFrameNow)() = nullptr;

NTSTATUS NTAPI recordCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* record = static_cast<Submission*>(context);
    record->completed = true;
    record->completionIrql = KeGetCurrentIrql();
    record->completionFrame = gFrameNow ? gFrameNow() : 0;
    record->status = irp->IoStatus.Status;
    // Keeps the request allocated; the record's destructor frees it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}
} // namespace

Submission::~Submission()
{
    // A request still in flight belongs to the drivers, so it is not freed here.
    if (irp && completed)
        IoFreeIrp(irp);
}

void submit(PDEVICE_OBJECT device, ULONG code, void* argument, Submission& record,
            uint32_t (*frameNow)())
{
    gFrameNow = frameNow;
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    ASSERT_NE(irp, nullptr);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.Others.Argument1 = argument;
    IoSetCompletionRoutine(irp, recordCompletion, &record, TRUE, TRUE, TRUE);
    record.irp = irp;
    // This is what the call returned, possibly pending; the final status comes from the
    // completion.
    record.callStatus = IoCallDriver(device, irp);
}

NTSTATUS call(PDEVICE_OBJECT device, ULONG code, void* argument)
{
    Submission record;
    submit(device, code, argument, record);
    kxsim::World::current().runUntil([&] { return record.completed; }, 1000);
    EXPECT_TRUE(record.completed);
    return record.status;
}

std::vector<uint8_t> configurationDescriptor(PDEVICE_OBJECT device)
{
    std::vector<uint8_t> bytes(1024);
    URB urb = {};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, bytes.data(), nullptr,
                                 static_cast<ULONG>(bytes.size()), nullptr);
    EXPECT_EQ(call(device, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb), STATUS_SUCCESS);
    // The length now holds the bytes received: if the device sent 200 of the 1024 asked for, 200
    // remain.
    bytes.resize(urb.UrbControlDescriptorRequest.TransferBufferLength);
    return bytes;
}

PURB selectConfiguration(PDEVICE_OBJECT device, std::vector<uint8_t>& descriptor, UCHAR alternate)
{
    auto* configuration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(descriptor.data());
    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    // Relies on the interfaces being numbered from 0 without gaps.
    for (LONG number = 0; number < configuration->bNumInterfaces; ++number) {
        PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(
            configuration, configuration, number, alternate, -1, -1, -1);
        if (!interface)
            interface = USBD_ParseConfigurationDescriptorEx(configuration, configuration, number, 0,
                                                            -1, -1, -1);
        list.push_back({interface, nullptr});
    }
    // The empty entry ends the list for the USB library.
    list.push_back({nullptr, nullptr});
    PURB urb = USBD_CreateConfigurationRequestEx(configuration, list.data());
    EXPECT_NE(urb, nullptr);
    EXPECT_EQ(call(device, IOCTL_INTERNAL_USB_SUBMIT_URB, urb), STATUS_SUCCESS);
    return urb;
}

} // namespace simusb
