// The USB 1.x records; all of them are in usbspec.h.
#pragma once

#include <usbspec.h>
