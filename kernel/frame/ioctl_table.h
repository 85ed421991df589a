// The request table of the control interface: for each code what the request needs (where its
// data comes from, which kind of handle, the device), the length it must have, what a failed
// check answers, and its handler. The checks are data; the handlers are small functions that fill
// the request's status and information.
#pragma once

#include "kernel/frame/ioctl_request.h"

// What a request needs before its handler runs.
enum KxIoNeeds : ULONG {
    KX_NEEDS_NOTHING = 0,
    KX_NEEDS_DEVICE = 0x01,      // a KxDevice; without one STATUS_INVALID_PARAMETER
    KX_NEEDS_CALLER = 0x02,      // the record in the caller's output buffer, read in its context
    KX_NEEDS_ANY_FILE = 0x04,    // any KeFile of the handle
    KX_NEEDS_GENERIC = 0x08,     // a generic open
    KX_NEEDS_DEVICE_FILE = 0x10, // the handle's registered KxDeviceFile
};

// How the output buffer's length is checked.
enum class KxLengthRule : UCHAR {
    Any,     // not looked at
    Exact,   // equal to the row's length
    AtLeast, // the row's length or more
    NonZero, // more than 0
};

using KxIoctlHandler = void (*)(KxIoRequest& request);

struct KxIoctlRow {
    ULONG code;
    ULONG needs;
    KxLengthRule rule;
    ULONG length;
    NTSTATUS failed; // what a failed check completes with; success answers no data
    KxIoctlHandler handler;
};

// The handlers, grouped by what they serve (ioctl_info_handlers.cpp, ioctl_device_handlers.cpp,
// ioctl_client_handlers.cpp). A friend of the kernel device.
struct KxIoctlHandlers {
    // Answers from the device's own records.
    static void getVendorString(KxIoRequest& r);
    static void getProductString(KxIoRequest& r);
    static void getDeviceDescription(KxIoRequest& r);
    static void getDeviceSettings(KxIoRequest& r);
    static void getInterfaceVersion(KxIoRequest& r);
    static void getMixerState(KxIoRequest& r);
    static void setHubMode(KxIoRequest& r);
    static void getDeviceDescriptor(KxIoRequest& r);
    static void getHighSpeed(KxIoRequest& r);
    static void getDriverVersion(KxIoRequest& r);
    static void countClientFiles(KxIoRequest& r);
    static void getFileCount(KxIoRequest& r);
    static void readStatusByte(KxIoRequest& r);
    static void getPeakLevels(KxIoRequest& r);
    static void getLevelInfoEx(KxIoRequest& r);

    // Requests that act on the device.
    static void stdVendorRequest(KxIoRequest& r);
    static void cyclePort(KxIoRequest& r);
    static void setStreamFormat(KxIoRequest& r);
    static void setMixerState(KxIoRequest& r);
    static void unconfigureDevice(KxIoRequest& r);
    static void reconfigureDevice(KxIoRequest& r);
    static void wzWriteBytes(KxIoRequest& r);
    static void wzSetParameters(KxIoRequest& r);
    static void wzGetParameters(KxIoRequest& r);
    static void obxRequest(KxIoRequest& r);
    static void obxFileRequest(KxIoRequest& r);
    static void invalidateDeviceRelations(KxIoRequest& r);

    // Requests of one handle.
    static void genericRequest(KxIoRequest& r);
    static void attachStream(KxIoRequest& r);
    static void getNotification(KxIoRequest& r);
    static void setClientId(KxIoRequest& r);
    static void registerBufferSwitchApc(KxIoRequest& r);
    static void registerNotifyApc(KxIoRequest& r);
    static void levelInfoExAttach(KxIoRequest& r);
    static void levelInfoExDetach(KxIoRequest& r);
};

// The row of a code, or null for a code the driver does not serve.
const KxIoctlRow* findIoctlRow(ULONG code);
// Zeroes the system buffer beyond the caller's input, finds the handle's KeFiles and checks the
// row: true when the handler may run, otherwise the request holds the failed check's answer.
// PASSIVE_LEVEL, in the caller's context.
bool prepareIoRequest(KxIoRequest& request, const KxIoctlRow& row);
