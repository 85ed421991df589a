// The USB driver interface: request blocks, descriptors, internal requests and the bus interface.
#pragma once

#include "platform/kernel.h"

extern "C" {
#include <usb.h>
#include <usbdlib.h>
}
#include <usbdi.h>
#include <usbioctl.h>

// The bus interface's GUID is defined (once per image) where it is declared.
#if defined(_WIN32)
#include <initguid.h>
#endif
#include <usbbusif.h>

#if defined(_WIN32) && !defined(USBD_PORT_ENABLED)
#define USBD_PORT_ENABLED 0x00000001
#define USBD_PORT_CONNECTED 0x00000002
#endif
