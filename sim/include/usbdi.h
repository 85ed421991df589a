// The USB driver interface as a whole, with the statuses that only this header names.
#pragma once

#include <usb.h>
#include <usbioctl.h>

#define USBD_STATUS_HALTED ((USBD_STATUS)0xc0000000)
#define USBD_STATUS_ERROR ((USBD_STATUS)0x80000000)
#define USBD_STATUS_NO_MEMORY ((USBD_STATUS)0x80000100)
#define USBD_STATUS_REQUEST_FAILED ((USBD_STATUS)0x80000500)
#define USBD_HALTED(status) ((ULONG)(status) >> 30 == 3)
