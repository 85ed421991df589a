// Requests to a simulated USB device, sent the way a function driver sends them: internal
// device-control requests carrying request blocks, straight to the device's physical object.
#pragma once

#include <ntddk.h>
#include <usbdi.h>
#include <usbdlib.h>
#include <usbioctl.h>

#include <cstdint>
#include <vector>

namespace simusb {

// One request in flight, with what its completion saw. The request is freed with the record,
// once it has completed.
struct Submission {
    Submission() = default;
    Submission(const Submission&) = delete;
    Submission& operator=(const Submission&) = delete;
    ~Submission();

    PIRP irp = nullptr;
    NTSTATUS callStatus = STATUS_SUCCESS;
    bool completed = false;
    KIRQL completionIrql = PASSIVE_LEVEL;
    uint32_t completionFrame = 0;
    NTSTATUS status = STATUS_SUCCESS;
};

// Sends without waiting; the completion fills in the record, which must outlive it.
void submit(PDEVICE_OBJECT device, ULONG code, void* argument, Submission& record,
            uint32_t (*frameNow)() = nullptr);

// Sends and lets virtual time pass until the request completed; answers its status.
NTSTATUS call(PDEVICE_OBJECT device, ULONG code, void* argument);

// The configuration descriptor of the device, read with a request block.
std::vector<uint8_t> configurationDescriptor(PDEVICE_OBJECT device);

// Selects the configuration with the given alternate setting for every interface that has
// it (alternate 0 for the others); answers the request block (pool), which the caller frees.
PURB selectConfiguration(PDEVICE_OBJECT device, std::vector<uint8_t>& descriptor, UCHAR alternate);

} // namespace simusb
