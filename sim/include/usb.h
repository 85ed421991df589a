// USB request blocks: what a function driver hands the bus in IOCTL_INTERNAL_USB_SUBMIT_URB.
// The layouts are those of 64-bit Windows, byte for byte.
#pragma once

#include <stddef.h>

#include <ntddk.h>
#include <usbspec.h>

// This reads the current stack location, so it finds the request only in the driver that is
// handling the IRP. A sender has to fill the next location, which becomes current for the driver
// below.
#define URB_FROM_IRP(irp) ((IoGetCurrentIrpStackLocation(irp))->Parameters.Others.Argument1)

#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
#define URB_FUNCTION_SELECT_INTERFACE 0x0001
#define URB_FUNCTION_ABORT_PIPE 0x0002
#define URB_FUNCTION_GET_CURRENT_FRAME_NUMBER 0x0007
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_ISOCH_TRANSFER 0x000a
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000b
#define URB_FUNCTION_SET_FEATURE_TO_DEVICE 0x000d
#define URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE 0x0010
#define URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE 0x0011
#define URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT 0x0012
#define URB_FUNCTION_VENDOR_DEVICE 0x0017
#define URB_FUNCTION_VENDOR_INTERFACE 0x0018
#define URB_FUNCTION_VENDOR_ENDPOINT 0x0019
#define URB_FUNCTION_CLASS_DEVICE 0x001a
#define URB_FUNCTION_CLASS_INTERFACE 0x001b
#define URB_FUNCTION_CLASS_ENDPOINT 0x001c
#define URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL 0x001e
#define URB_FUNCTION_CLASS_OTHER 0x001f
#define URB_FUNCTION_VENDOR_OTHER 0x0020
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE 0x0028
// An alias with the same number, so a switch on Function cannot have a case for both names.
#define URB_FUNCTION_RESET_PIPE URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL

#define USBD_TRANSFER_DIRECTION 0x00000001
#define USBD_SHORT_TRANSFER_OK 0x00000002
#define USBD_START_ISO_TRANSFER_ASAP 0x00000004
#define USBD_DEFAULT_PIPE_TRANSFER 0x00000008
// Keeps bit 0 alone, so the result compares directly with the two direction values below. Flags of
// 3, which is IN plus short transfer allowed, give 1, USBD_TRANSFER_DIRECTION_IN.
#define USBD_TRANSFER_DIRECTION_FLAG(flags) ((flags)&USBD_TRANSFER_DIRECTION)
#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_ISO_START_FRAME_RANGE 1024

typedef LONG USBD_STATUS;
// A sign test, so USBD_STATUS_PENDING (0x40000000) passes as well. Code that needs a finished
// request has to rule out pending separately.
#define USBD_SUCCESS(status) ((USBD_STATUS)(status) >= 0)
// The cast to unsigned makes the shift bring in zeros, leaving the top two bits as a number from 0
// to 3. 0x40000000 gives 1 and matches; 0xc0000004 gives 3 and 0x80000200 gives 2.
#define USBD_PENDING(status) ((ULONG)(status) >> 30 == 1)
#define USBD_ERROR(status) ((USBD_STATUS)(status) < 0)

#define USBD_STATUS_SUCCESS ((USBD_STATUS)0x00000000)
#define USBD_STATUS_PENDING ((USBD_STATUS)0x40000000)
// The cast is needed for the sign tests above: a bare 0xc0000004 is an unsigned constant and would
// never compare below zero.
#define USBD_STATUS_STALL_PID ((USBD_STATUS)0xc0000004)
#define USBD_STATUS_DEV_NOT_RESPONDING ((USBD_STATUS)0xc0000005)
#define USBD_STATUS_DATA_OVERRUN ((USBD_STATUS)0xc0000008)
#define USBD_STATUS_DATA_UNDERRUN ((USBD_STATUS)0xc0000009)
#define USBD_STATUS_BUFFER_OVERRUN ((USBD_STATUS)0xc000000c)
#define USBD_STATUS_NOT_ACCESSED ((USBD_STATUS)0xc000000f)
#define USBD_STATUS_XACT_ERROR ((USBD_STATUS)0xc0000011)
#define USBD_STATUS_ENDPOINT_HALTED ((USBD_STATUS)0xc0000030)
// The statuses that start with 0x8 have top bits 10 rather than 11. USBD_ERROR still accepts them,
// but a test for the value 3 in the top two bits, such as USBD_HALTED, does not.
#define USBD_STATUS_INVALID_URB_FUNCTION ((USBD_STATUS)0x80000200)
#define USBD_STATUS_INVALID_PARAMETER ((USBD_STATUS)0x80000300)
#define USBD_STATUS_INVALID_PIPE_HANDLE ((USBD_STATUS)0x80000600)
#define USBD_STATUS_BAD_START_FRAME ((USBD_STATUS)0xc0000a00)
#define USBD_STATUS_ISOCH_REQUEST_FAILED ((USBD_STATUS)0xc0000b00)
#define USBD_STATUS_NOT_SUPPORTED ((USBD_STATUS)0xc0000e00)
#define USBD_STATUS_INSUFFICIENT_RESOURCES ((USBD_STATUS)0xc0001000)
#define USBD_STATUS_SET_CONFIG_FAILED ((USBD_STATUS)0xc0002000)
#define USBD_STATUS_BUFFER_TOO_SMALL ((USBD_STATUS)0xc0003000)
#define USBD_STATUS_INTERFACE_NOT_FOUND ((USBD_STATUS)0xc0004000)
#define USBD_STATUS_DEVICE_GONE ((USBD_STATUS)0xc0007000)
#define USBD_STATUS_CANCELED ((USBD_STATUS)0xc0010000)
#define USBD_STATUS_ISO_NOT_ACCESSED_BY_HW ((USBD_STATUS)0xc0020000)
#define USBD_STATUS_ISO_NA_LATE_USBPORT ((USBD_STATUS)0xc0040000)
#define USBD_STATUS_ISO_NOT_ACCESSED_LATE ((USBD_STATUS)0xc0050000)

typedef PVOID USBD_PIPE_HANDLE;
typedef PVOID USBD_CONFIGURATION_HANDLE;
typedef PVOID USBD_INTERFACE_HANDLE;

#define USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE 0xffffffff

typedef struct _USBD_VERSION_INFORMATION {
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
} USBD_VERSION_INFORMATION, *PUSBD_VERSION_INFORMATION;

// The values 0 to 3 follow the order of the transfer type in the low two bits of an endpoint
// descriptor's attributes, so the order must stay as it is.
typedef enum _USBD_PIPE_TYPE {
    UsbdPipeTypeControl,
    UsbdPipeTypeIsochronous,
    UsbdPipeTypeBulk,
    UsbdPipeTypeInterrupt
} USBD_PIPE_TYPE;

// Yields the masked bit itself, 0x80 for an IN endpoint and not 1. Test it for nonzero and do not
// compare it with TRUE.
#define USBD_PIPE_DIRECTION_IN(pipe) ((pipe)->EndpointAddress & USB_ENDPOINT_DIRECTION_MASK)

// The small fields fill the first 8 bytes, so the handle falls on offset 8 and the record is 24
// bytes without padding. That lets the entries of an interface follow one another as a plain
// array.
typedef struct _USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
} USBD_PIPE_INFORMATION, *PUSBD_PIPE_INFORMATION;

// One entry per pipe follows in place of Pipes[1].
typedef struct _USBD_INTERFACE_INFORMATION {
    // The size of this record with its own pipe entries, which is also the distance to the next
    // record in a select-configuration request. Two pipes give 24 + 2 * 24 = 72; no pipes give 24,
    // less than sizeof, because the struct already counts one entry.
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
} USBD_INTERFACE_INFORMATION, *PUSBD_INTERFACE_INFORMATION;

struct _URB_HCD_AREA {
    // These 64 bytes run from offset 64 to 128 in every transfer request, which is why the fields
    // that differ between the requests start at 128.
    PVOID Reserved8[8];
};

// The fields end at offset 20, and the alignment of the pointer rounds the size up to 24. The next
// member of each request therefore starts at 24.
struct _URB_HEADER {
    // Sixteen bits wide, so a request block with its trailing records can state at most 65535
    // bytes.
    USHORT Length;
    // Selects which member of the URB union is valid, so it has to be read before anything beyond
    // the header.
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

struct _URB_SELECT_INTERFACE {
    struct _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

// Without a descriptor the device is unconfigured. One interface record per interface follows.
struct _URB_SELECT_CONFIGURATION {
    struct _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    // The first record sits at offset 40. The next one starts Interface.Length bytes further on
    // and not at a fixed stride, since the number of pipes varies.
    USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_PIPE_REQUEST {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

struct _URB_GET_CURRENT_FRAME_NUMBER {
    struct _URB_HEADER Hdr;
    ULONG FrameNumber;
};

// The part that every transfer shares.
#define KX_URB_TRANSFER_FIELDS                                                                     \
    ULONG TransferBufferLength;                                                                    \
    PVOID TransferBuffer;                                                                          \
    PMDL TransferBufferMDL;                                                                        \
    struct _URB* UrbLink;                                                                          \
    struct _URB_HCD_AREA hca

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    // Reserved and Reserved0 take up the space of PipeHandle and TransferFlags in the pipe
    // transfers. This keeps TransferBufferLength at offset 36 and the buffer pointer aligned at 40
    // in both.
    ULONG Reserved0;
    KX_URB_TRANSFER_FIELDS;
    USHORT Reserved1;
    // The index comes before the type because the two bytes form the little-endian value word of a
    // setup packet. Index 2 of type 3 is stored as 02 03, which reads as 0x0302.
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

// No data stage goes with a feature request, so the places of the buffer fields are reserved. They
// are spelled out to keep UrbLink at 56, hca at 64 and the selector at 130.
struct _URB_CONTROL_FEATURE_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved2;
    ULONG Reserved3;
    PVOID Reserved4;
    PMDL Reserved5;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    USHORT Reserved0;
    USHORT FeatureSelector;
    USHORT Index;
    USHORT Reserved1;
};

struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    KX_URB_TRANSFER_FIELDS;
    // From here the fields line up with an 8-byte setup packet: request type at 128, request at
    // 129, value at 130 and index at 132. Reserved1 lies where the packet has its length.
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

struct _URB_CONTROL_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    KX_URB_TRANSFER_FIELDS;
    // Raw bytes in bus order, so the words in it are little-endian whatever code fills them.
    UCHAR SetupPacket[8];
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    KX_URB_TRANSFER_FIELDS;
};

typedef struct _USBD_ISO_PACKET_DESCRIPTOR {
    // A byte position in the transfer buffer, not an address. Packets of 192 bytes laid end to end
    // have the offsets 0, 192, 384 and so on.
    ULONG Offset;
    ULONG Length;
    USBD_STATUS Status;
} USBD_ISO_PACKET_DESCRIPTOR, *PUSBD_ISO_PACKET_DESCRIPTOR;

// One packet per frame; NumberOfPackets records follow in place of IsoPacket[1].
struct _URB_ISOCH_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    KX_URB_TRANSFER_FIELDS;
    ULONG StartFrame;
    ULONG NumberOfPackets;
    ULONG ErrorCount;
    // Starts at offset 140, which is enough because the record needs only 4-byte alignment. With
    // the one entry counted here the struct ends at 152, a multiple of 8, and needs no tail
    // padding.
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

#undef KX_URB_TRANSFER_FIELDS

typedef struct _URB {
    // Every member begins with the same header, so UrbHeader can be read whichever request is
    // stored. The size is that of the largest member, 152 bytes; requests with several interfaces
    // or iso packets need a larger allocation than sizeof(URB).
    union {
        struct _URB_HEADER UrbHeader;
        struct _URB_SELECT_INTERFACE UrbSelectInterface;
        struct _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        struct _URB_PIPE_REQUEST UrbPipeRequest;
        struct _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
        struct _URB_CONTROL_TRANSFER UrbControlTransfer;
        struct _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        struct _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
        struct _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        struct _URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
        struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    };
} URB, *PURB;

// These hold only with a 4-byte ULONG and 8-byte pointers. On a host whose long has 8 bytes, a
// wrong base type stops the build here instead of silently moving fields.
static_assert(sizeof(struct _URB_HEADER) == 24);
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24);
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == 48);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);
static_assert(sizeof(struct _URB_SELECT_CONFIGURATION) == 88);
static_assert(offsetof(struct _URB_SELECT_CONFIGURATION, Interface) == 40);
static_assert(sizeof(struct _URB_PIPE_REQUEST) == 40);
static_assert(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST) == 136);
static_assert(offsetof(struct _URB_CONTROL_DESCRIPTOR_REQUEST, Index) == 130);
static_assert(offsetof(struct _URB_CONTROL_DESCRIPTOR_REQUEST, LanguageId) == 132);
static_assert(sizeof(struct _URB_CONTROL_FEATURE_REQUEST) == 136);
static_assert(offsetof(struct _URB_CONTROL_FEATURE_REQUEST, FeatureSelector) == 130);
static_assert(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136);
static_assert(offsetof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Request) == 129);
static_assert(offsetof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Index) == 132);
static_assert(sizeof(struct _URB_CONTROL_TRANSFER) == 136);
static_assert(offsetof(struct _URB_CONTROL_TRANSFER, SetupPacket) == 128);
static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) == 128);
static_assert(offsetof(struct _URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferLength) == 36);
static_assert(offsetof(struct _URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferMDL) == 48);
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
static_assert(sizeof(struct _URB_ISOCH_TRANSFER) == 152);
static_assert(offsetof(struct _URB_ISOCH_TRANSFER, StartFrame) == 128);
static_assert(offsetof(struct _URB_ISOCH_TRANSFER, IsoPacket) == 140);
static_assert(sizeof(URB) == 152);
