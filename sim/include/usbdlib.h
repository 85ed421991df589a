// Helpers for building request blocks and walking configuration descriptors.
#pragma once

#include <usb.h>

// Used as an array with one element more than there are interfaces, since a null
// InterfaceDescriptor marks the end. Two interfaces take three entries. The pointers in Interface
// lead into the request, so they are dangling once that request is freed.
typedef struct _USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
} USBD_INTERFACE_LIST_ENTRY, *PUSBD_INTERFACE_LIST_ENTRY;

// Works for every function code because the header is shared, and it expands to the field itself,
// so it can be assigned as well as read.
#define URB_STATUS(urb) ((urb)->UrbHeader.Status)

// The struct already holds one interface record with one pipe. The second term adds the other
// records, each again with one pipe, and the third adds the pipes beyond one per interface. Two
// interfaces with three pipes in total take 88 + 48 + 24 = 160 bytes, the same as 40 for the fixed
// part, 2 * 24 for the record heads and 3 * 24 for the pipes.
#define GET_SELECT_CONFIGURATION_REQUEST_SIZE(totalInterfaces, totalPipes)                         \
    (sizeof(struct _URB_SELECT_CONFIGURATION) +                                                    \
     ((totalInterfaces)-1) * sizeof(USBD_INTERFACE_INFORMATION) +                                  \
     ((totalPipes) - (totalInterfaces)) * sizeof(USBD_PIPE_INFORMATION))
// Gives the value that belongs in the Length of an interface record. The subtraction comes last so
// that the unsigned arithmetic stays above zero without endpoints: 0 gives 48 + 0 - 24 = 24, and 3
// give 48 + 72 - 24 = 96.
#define GET_USBD_INTERFACE_SIZE(endpoints)                                                         \
    (sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION) * (endpoints) -            \
     sizeof(USBD_PIPE_INFORMATION))
// The struct already contains one packet record, so the result has room for one more than asked.
// Eight packets give 152 + 96 = 248 bytes, of which 140 + 96 = 236 are used.
#define GET_ISO_URB_SIZE(packets)                                                                  \
    (sizeof(struct _URB_ISOCH_TRANSFER) + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * (packets))

// The urb argument is evaluated once per assignment, so it must have no side effects. Fields not
// named here, such as Status and hca, keep what the memory held before. The direction is not
// implied by the function code; it has to be in transferFlags. The do-while form makes the macro a
// single statement, so it can stand under an if with an else after it.
#define UsbBuildInterruptOrBulkTransferRequest(urb, length, pipeHandle, transferBuffer,            \
                                               transferBufferMDL, transferBufferLength,            \
                                               transferFlags, link)                                \
    do {                                                                                           \
        (urb)->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;                       \
        (urb)->UrbHeader.Length = (length);                                                        \
        (urb)->UrbBulkOrInterruptTransfer.PipeHandle = (pipeHandle);                               \
        (urb)->UrbBulkOrInterruptTransfer.TransferBufferLength = (transferBufferLength);           \
        (urb)->UrbBulkOrInterruptTransfer.TransferBufferMDL = (transferBufferMDL);                 \
        (urb)->UrbBulkOrInterruptTransfer.TransferBuffer = (transferBuffer);                       \
        (urb)->UrbBulkOrInterruptTransfer.TransferFlags = (transferFlags);                         \
        (urb)->UrbBulkOrInterruptTransfer.UrbLink = (link);                                        \
    } while (0)

// The function code is fixed to the device as recipient. To read a descriptor from an interface,
// the caller has to overwrite Function with URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE after the
// macro, because the macro would undo an earlier assignment. There are no flags to pass, as the
// request can only read. A language matters for string descriptors only.
#define UsbBuildGetDescriptorRequest(urb, length, descriptorType, descriptorIndex, languageId,     \
                                     transferBuffer, transferBufferMDL, transferBufferLength,      \
                                     link)                                                         \
    do {                                                                                           \
        (urb)->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;                       \
        (urb)->UrbHeader.Length = (length);                                                        \
        (urb)->UrbControlDescriptorRequest.TransferBufferLength = (transferBufferLength);          \
        (urb)->UrbControlDescriptorRequest.TransferBufferMDL = (transferBufferMDL);                \
        (urb)->UrbControlDescriptorRequest.TransferBuffer = (transferBuffer);                      \
        (urb)->UrbControlDescriptorRequest.DescriptorType = (descriptorType);                      \
        (urb)->UrbControlDescriptorRequest.Index = (descriptorIndex);                              \
        (urb)->UrbControlDescriptorRequest.LanguageId = (languageId);                              \
        (urb)->UrbControlDescriptorRequest.UrbLink = (link);                                       \
    } while (0)

// Takes no length, since this request has no variable part. The recipient and the choice between
// set and clear both lie in op, for example URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, and index then
// names the endpoint or interface meant.
#define UsbBuildFeatureRequest(urb, op, featureSelector, index, link)                              \
    do {                                                                                           \
        (urb)->UrbHeader.Function = (op);                                                          \
        (urb)->UrbHeader.Length = sizeof(struct _URB_CONTROL_FEATURE_REQUEST);                     \
        (urb)->UrbControlFeatureRequest.FeatureSelector = (featureSelector);                       \
        (urb)->UrbControlFeatureRequest.Index = (index);                                           \
        (urb)->UrbControlFeatureRequest.UrbLink = (link);                                          \
    } while (0)

// Fills in the header and the descriptor only. The interface records behind them, with their
// Length, numbers and transfer sizes, are left to the caller and must agree with length. A null
// descriptor turns this into the request that unconfigures the device.
#define UsbBuildSelectConfigurationRequest(urb, length, configurationDescriptor)                   \
    do {                                                                                           \
        (urb)->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;                             \
        (urb)->UrbHeader.Length = (length);                                                        \
        (urb)->UrbSelectConfiguration.ConfigurationDescriptor = (configurationDescriptor);         \
    } while (0)

// The type and recipient of the request come from cmd and the direction from transferFlags, so
// reservedBits does not carry them. With URB_FUNCTION_CLASS_INTERFACE, for instance, index holds
// the interface number in the way the setup packet expects it. As above, urb is evaluated
// repeatedly and unnamed fields are not cleared.
#define UsbBuildVendorRequest(urb, cmd, length, transferFlags, reservedBits, request, value,       \
                              index, transferBuffer, transferBufferMDL, transferBufferLength,      \
                              link)                                                                \
    do {                                                                                           \
        (urb)->UrbHeader.Function = (cmd);                                                         \
        (urb)->UrbHeader.Length = (length);                                                        \
        (urb)->UrbControlVendorClassRequest.TransferBufferLength = (transferBufferLength);         \
        (urb)->UrbControlVendorClassRequest.TransferBufferMDL = (transferBufferMDL);               \
        (urb)->UrbControlVendorClassRequest.TransferBuffer = (transferBuffer);                     \
        (urb)->UrbControlVendorClassRequest.RequestTypeReservedBits = (reservedBits);              \
        (urb)->UrbControlVendorClassRequest.Request = (request);                                   \
        (urb)->UrbControlVendorClassRequest.Value = (value);                                       \
        (urb)->UrbControlVendorClassRequest.Index = (index);                                       \
        (urb)->UrbControlVendorClassRequest.TransferFlags = (transferFlags);                       \
        (urb)->UrbControlVendorClassRequest.UrbLink = (link);                                      \
    } while (0)

extern "C" {
// The first interface descriptor at or after the start that matches every criterion that is
// not -1; null when there is none.
PUSB_INTERFACE_DESCRIPTOR NTAPI USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR configuration, PVOID start, LONG interfaceNumber,
    LONG alternateSetting, LONG interfaceClass, LONG interfaceSubClass, LONG interfaceProtocol);

// The first descriptor of the type at or after the start; null when there is none.
PUSB_COMMON_DESCRIPTOR NTAPI USBD_ParseDescriptors(PVOID buffer, ULONG totalLength, PVOID start,
                                                   LONG descriptorType);

// A select-configuration request from pool (the caller frees it with ExFreePool) for the
// interfaces of a list that ends with a null descriptor; each entry's Interface is pointed at
// its record inside the request. Null when the pool is exhausted.
PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                             PUSBD_INTERFACE_LIST_ENTRY interfaces);
}
