#include "kernel/frame/driver_entry.h"

#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"

WCHAR kxRegistryPath[kRegistryPathBytes / sizeof(WCHAR)] = {};
