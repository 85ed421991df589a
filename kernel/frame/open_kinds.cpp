// The kinds of open of the control interface and how a handle finds its KeFile.
//
// FsContext holds the handle's KeFile, FsContext2 its kind. The kind is what close and the
// request table look at first: a generic KeFile lives in the shared block and is only touched
// while the block still has it, so a handle that outlived the release of the block never reaches
// freed memory.
#include "kernel/frame/dispatch_guards.h"
#include "kernel/frame/ioctl_request.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/control_interface.h"

namespace {

struct OpenName {
    const wchar_t* name;
    KxOpenKind kind;
};

constexpr OpenName kOpenNames[] = {
    {KX_OPEN_NAME_IO_ASIO, KX_OPEN_IO_ASIO},
    {KX_OPEN_NAME_SINGLE_INSTANCE, KX_OPEN_SINGLE_INSTANCE},
    {KX_OPEN_NAME_CONTROL, KX_OPEN_CONTROL},
    {KX_OPEN_NAME_FW_UPDATE, KX_OPEN_FW_UPDATE},
};

// Whole and case-sensitive.
bool nameIs(const UNICODE_STRING& name, const wchar_t* wanted)
{
    ULONG chars = name.Length / sizeof(WCHAR);
    for (ULONG i = 0; i < chars; ++i)
        if (wanted[i] == 0 || name.Buffer[i] != static_cast<WCHAR>(wanted[i]))
            return false;
    return wanted[chars] == 0;
}

// The file name is counted, not terminated: it is logged from a bounded, terminated copy.
void logOpenName(const UNICODE_STRING& name)
{
    WCHAR text[64];
    ULONG chars = name.Length / sizeof(WCHAR);
    if (chars >= sizeof(text) / sizeof(text[0]))
        chars = sizeof(text) / sizeof(text[0]) - 1;
    for (ULONG i = 0; i < chars; ++i)
        text[i] = name.Buffer[i];
    text[chars] = 0;
    DbgPrint("CreateFile Name: %ws\n", text);
}

} // namespace

KxOpenKind getCreateFileKind(PFILE_OBJECT fileObject)
{
    if (!fileObject)
        return KX_OPEN_REFUSED;
    const UNICODE_STRING& name = fileObject->FileName;
    if (name.Length == 0 || !name.Buffer)
        return KX_OPEN_GENERIC;
    logOpenName(name);
    for (const OpenName& row : kOpenNames)
        if (nameIs(name, row.name))
            return row.kind;
    return KX_OPEN_REFUSED;
}

KxOpenKind openKindOf(PFILE_OBJECT fileObject)
{
    if (!fileObject || !fileObject->FsContext)
        return KX_OPEN_REFUSED;
    return static_cast<KxOpenKind>(reinterpret_cast<ULONG_PTR>(fileObject->FsContext2));
}

void bindOpen(PFILE_OBJECT fileObject, KeFile* file, KxOpenKind kind)
{
    fileObject->FsContext = file;
    fileObject->FsContext2 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(kind));
}

void unbindOpen(PFILE_OBJECT fileObject)
{
    fileObject->FsContext = nullptr;
    fileObject->FsContext2 = nullptr;
}

namespace {

KxDriverSM* blockOf(PIO_STACK_LOCATION stack)
{
    PDEVICE_OBJECT deviceObject = stack ? stack->DeviceObject : nullptr;
    if (!deviceObject || deviceObject->DeviceType != KXDEVICE_TYPE_FDO ||
        !deviceObject->DeviceExtension)
        return nullptr;
    return static_cast<KxKernelDevice*>(deviceObject->DeviceExtension)->driverSM();
}

} // namespace

// Any KeFile of the handle. A generic one only while the shared block still has it in use.
KeFile* getKeFileFromFileObject(PIO_STACK_LOCATION stack)
{
    PFILE_OBJECT fileObject = stack ? stack->FileObject : nullptr;
    KxOpenKind kind = openKindOf(fileObject);
    if (kind == KX_OPEN_REFUSED)
        return nullptr;
    auto* file = static_cast<KeFile*>(fileObject->FsContext);
    if (kind != KX_OPEN_GENERIC)
        return file;
    KxDriverSM* block = blockOf(stack);
    return block && block->isValidFile(file) ? file : nullptr;
}

KeFile* getGenericKeFileFromFileObject(PIO_STACK_LOCATION stack)
{
    PFILE_OBJECT fileObject = stack ? stack->FileObject : nullptr;
    return openKindOf(fileObject) == KX_OPEN_GENERIC ? getKeFileFromFileObject(stack) : nullptr;
}
