// Internal requests that a function driver sends to the USB hub below it.
#pragma once

#include <ntddk.h>
#include <usbspec.h>

// The device type makes up the upper 16 bits of each code below, which gives them their common
// 0x22 prefix.
#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN

#define USB_SUBMIT_URB 0
#define USB_RESET_PORT 1
#define USB_GET_ROOTHUB_PDO 3
#define USB_GET_PORT_STATUS 4
#define USB_CYCLE_PORT 7

// With METHOD_NEITHER the I/O manager neither copies nor maps buffers, so both sides exchange
// plain kernel pointers in the stack location's arguments.
#define IOCTL_INTERNAL_USB_SUBMIT_URB                                                              \
    CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_RESET_PORT                                                              \
    CTL_CODE(FILE_DEVICE_USB, USB_RESET_PORT, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_ROOTHUB_PDO                                                         \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_ROOTHUB_PDO, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_GET_PORT_STATUS                                                         \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_PORT_STATUS, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_CYCLE_PORT                                                              \
    CTL_CODE(FILE_DEVICE_USB, USB_CYCLE_PORT, METHOD_NEITHER, FILE_ANY_ACCESS)

// The function number is shifted left by 2 and the method, 3, fills the low bits. Port status is
// function 4: 0x10 + 3 gives 0x220013. Cycle port is 7: 0x1C + 3 gives 0x22001F.
static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x220003);
static_assert(IOCTL_INTERNAL_USB_RESET_PORT == 0x220007);
static_assert(IOCTL_INTERNAL_USB_GET_PORT_STATUS == 0x220013);
static_assert(IOCTL_INTERNAL_USB_CYCLE_PORT == 0x22001F);

// The ULONG that IOCTL_INTERNAL_USB_GET_PORT_STATUS fills (argument 1 points to it).
#define USBD_PORT_ENABLED 0x00000001
// A separate bit from enabled, so a working port reads 3.
#define USBD_PORT_CONNECTED 0x00000002
