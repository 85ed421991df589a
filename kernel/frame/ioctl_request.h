// One request of the control interface on its way through the request table: where its data
// comes from, which handle sent it and what it answers. The table and its handlers live in the
// dispatch files; each handler fills status and information.
#pragma once

#include "platform/kernel.h"

class KxDevice;
class KxDeviceFile;
class KxKernelDevice;
class KeDispatchLock;
struct KeFile;

// The kind of an open, chosen by the name that follows the interface path.
enum KxOpenKind : ULONG {
    KX_OPEN_REFUSED = 0,
    KX_OPEN_GENERIC = 1,         // empty name
    KX_OPEN_IO_ASIO = 2,         // "\IO_ASIO"
    KX_OPEN_SINGLE_INSTANCE = 3, // "\IO_SINGLE_INSTANCE"
    KX_OPEN_CONTROL = 4,         // "\CONTROL"
    KX_OPEN_FW_UPDATE = 5,       // "\FW_UPDATE"
};

struct KxIoRequest {
    PIRP mpIrp;
    PIO_STACK_LOCATION mpStack;
    KxKernelDevice* mpKernelDevice;
    KxDevice* mpDevice;     // null when the kernel device has none
    KeDispatchLock* mpLock; // the dispatch routine's, for the requests that release it early
    ULONG mCode;
    ULONG mLength; // the output buffer's; the input length is never looked at
    // The system buffer, zeroed beyond the caller's input before the handler runs.
    void* mpSystemBuffer;
    // A record read from the caller's output buffer in its context (probed, copied under the
    // exception guard); null for requests that take their data from the system buffer.
    void* mpCallerRecord;
    KeFile* mpKeFile;           // any KeFile of the handle
    KeFile* mpGenericKeFile;    // only for a generic open
    KxDeviceFile* mpDeviceFile; // only while the device still has it registered
    NTSTATUS mStatus;
    ULONG_PTR mInformation;
};

KxOpenKind getCreateFileKind(PFILE_OBJECT fileObject);
// A successful open keeps its KeFile in FsContext and its kind in FsContext2; close clears both.
void bindOpen(PFILE_OBJECT fileObject, KeFile* file, KxOpenKind kind);
void unbindOpen(PFILE_OBJECT fileObject);
// KX_OPEN_REFUSED for a file object without a KeFile.
KxOpenKind openKindOf(PFILE_OBJECT fileObject);
KeFile* getKeFileFromFileObject(PIO_STACK_LOCATION stack);
KeFile* getGenericKeFileFromFileObject(PIO_STACK_LOCATION stack);
KxDeviceFile* getDeviceFileFromFileObject(PIO_STACK_LOCATION stack, KxDevice* device);
