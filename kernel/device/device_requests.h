// The control requests of the device controls: the vendor requests of the maker's protocol and
// the Audio Class requests to the units of interface 0, sent through the kernel device's request
// primitive. PASSIVE_LEVEL.
#pragma once

#include "kernel/frame/kx_kernel_device.h"
#include "platform/kernel.h"

class KxKernelDevice;

inline constexpr UCHAR VREQ_REGISTER_WRITE = 0x41;
inline constexpr UCHAR VREQ_BLUBBER_DATA = 0x42;
inline constexpr UCHAR VREQ_CONTROL_BYTE = 0x49;
inline constexpr UCHAR VREQ_FIRMWARE_INFO = 0x56;

inline constexpr UCHAR UAC_SET_CUR = 0x01;
inline constexpr UCHAR UAC_GET_CUR = 0x81;
inline constexpr UCHAR UAC_GET_MIN = 0x82;
inline constexpr UCHAR UAC_GET_MAX = 0x83;

inline constexpr LONG kSwitchRequestTries = 2;
inline constexpr LONG kDataRequestTries = 5;

struct ControlRequest {
    UCHAR direction; // KX_REQUEST_IN or KX_REQUEST_OUT
    UCHAR type;      // KX_REQUEST_VENDOR or KX_REQUEST_CLASS
    UCHAR recipient;
    UCHAR request;
    USHORT wValue;
    USHORT wIndex;
    LONG tries;
    bool suspendStreaming = false;
};

// Without a kernel device (a device object not bound to a stack) nothing is sent and the request
// fails with STATUS_DEVICE_NOT_CONNECTED. length: the buffer on entry, the bytes moved after.
NTSTATUS sendControlRequest(KxKernelDevice* device, const ControlRequest& request, void* data,
                            ULONG& length);

// A vendor request to the device recipient.
NTSTATUS vendorRequest(KxKernelDevice* device, UCHAR direction, UCHAR request, USHORT wValue,
                       USHORT wIndex, void* data, ULONG length, LONG tries);
