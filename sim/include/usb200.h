// The USB 2.0 records; all of them are in usbspec.h.
#pragma once

#include <usbspec.h>
