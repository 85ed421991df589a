// A function driver for the simulated platform's own tests: it attaches above each device it is
// bound to, passes every Plug and Play request down, and records their minor codes in order. On
// the removal it detaches and deletes its device object.
#pragma once

#include <ntddk.h>

#include <vector>

namespace simpnp {

NTSTATUS NTAPI recordingFunctionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// The minor codes that reached the driver since the last clear, in arrival order.
std::vector<UCHAR>& minorsSeen();

} // namespace simpnp
