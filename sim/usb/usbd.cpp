// The descriptor walkers and the request builder that the USB driver library gives function
// drivers. They read descriptors the driver holds, so every step stays inside the stated length.
#include <usbdi.h>
#include <usbdlib.h>

namespace {
// Descriptors are packed bytes with no alignment, so the walkers step in bytes and cast to a
// descriptor type only at the end.
const UCHAR* bytesOf(const void* p)
{
    return static_cast<const UCHAR*>(p);
}

bool criterion(LONG wanted, UCHAR actual)
{
    // The value -1 means "any". A descriptor field is a UCHAR from 0 to 255, so no real value can
    // be mistaken for it.
    return wanted == -1 || wanted == actual;
}
} // namespace

extern "C" {

// Hops from start by each descriptor's own length, while totalLength counts from buffer and not
// from start. With a 9-byte configuration, a 9-byte interface and a 7-byte endpoint (total 25), a
// search for the endpoint visits offsets 0, 9 and 18, and accepts 18 because 18 + 7 does not pass
// 25. There is no wildcard type here.
PUSB_COMMON_DESCRIPTOR NTAPI USBD_ParseDescriptors(PVOID buffer, ULONG totalLength, PVOID start,
                                                   LONG descriptorType)
{
    const UCHAR* end = bytesOf(buffer) + totalLength;
    // The two header bytes must lie inside the buffer before they are read. A length below 2 ends
    // the walk; a length of 0 would otherwise keep it on the same spot forever.
    for (const UCHAR* at = bytesOf(start); at >= bytesOf(buffer) && at + 2 <= end && at[0] >= 2;
         at += at[0]) {
        if (at[1] == descriptorType && at + at[0] <= end)
            return reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(const_cast<UCHAR*>(at));
    }
    return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR configuration, PVOID start, LONG interfaceNumber,
    LONG alternateSetting, LONG interfaceClass, LONG interfaceSubClass, LONG interfaceProtocol)
{
    // The bound comes from the descriptor itself, so the caller must really hold wTotalLength
    // bytes.
    ULONG total = configuration->wTotalLength;
    PVOID from = start;
    while (auto* found = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(
               USBD_ParseDescriptors(configuration, total, from, USB_INTERFACE_DESCRIPTOR_TYPE))) {
        // The parser vouches only for bLength bytes. An interface descriptor too short for the
        // full structure is skipped before its fields are read.
        if (found->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR) &&
            criterion(interfaceNumber, found->bInterfaceNumber) &&
            criterion(alternateSetting, found->bAlternateSetting) &&
            criterion(interfaceClass, found->bInterfaceClass) &&
            criterion(interfaceSubClass, found->bInterfaceSubClass) &&
            criterion(interfaceProtocol, found->bInterfaceProtocol))
            return found;
        // Resumes behind the rejected descriptor; starting at it again would find the same one
        // each time.
        from = const_cast<UCHAR*>(bytesOf(found) + found->bLength);
    }
    return nullptr;
}

// The list ends at the first entry whose InterfaceDescriptor is null. The caller owns the returned
// pool block and frees it; null means an empty list or no memory.
PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                             PUSBD_INTERFACE_LIST_ENTRY interfaces)
{
    ULONG interfaceCount = 0;
    ULONG pipeCount = 0;
    for (auto* entry = interfaces; entry->InterfaceDescriptor; ++entry) {
        ++interfaceCount;
        pipeCount += entry->InterfaceDescriptor->bNumEndpoints;
    }
    if (interfaceCount == 0)
        return nullptr;
    ULONG size = GET_SELECT_CONFIGURATION_REQUEST_SIZE(interfaceCount, pipeCount);
    auto* urb = static_cast<PURB>(ExAllocatePool(NonPagedPool, size));
    if (!urb)
        return nullptr;
    RtlZeroMemory(urb, size);
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = configuration;
    // The interface records lie back to back and vary in size with their pipe count, so the next
    // one is found by adding Length, not by indexing.
    auto* record = &urb->UrbSelectConfiguration.Interface;
    for (auto* entry = interfaces; entry->InterfaceDescriptor; ++entry) {
        UCHAR pipes = entry->InterfaceDescriptor->bNumEndpoints;
        record->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipes));
        record->InterfaceNumber = entry->InterfaceDescriptor->bInterfaceNumber;
        record->AlternateSetting = entry->InterfaceDescriptor->bAlternateSetting;
        record->NumberOfPipes = pipes;
        for (UCHAR n = 0; n < pipes; ++n)
            record->Pipes[n].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // Points into the request block, so the entry is good only until the caller frees the
        // block.
        entry->Interface = record;
        record = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<UCHAR*>(record) +
                                                               record->Length);
    }
    return urb;
}

} // extern "C"
