// One request block sent down the USB stack and waited for.
#pragma once

#include "platform/usb.h"

// Passive level only. Answers the lower driver's status when it completed the request at once,
// success when it completed later (the outcome on the bus is then in the URB's own status), and
// the cancelled request's status when it had not finished after about two seconds. Never leaves
// the request outstanding.
NTSTATUS submitUrbSync(PURB urb, PDEVICE_OBJECT lowerDevice);
