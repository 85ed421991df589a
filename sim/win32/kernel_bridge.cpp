// The only file of the Win32 layer that includes the kernel headers.
#include <ntddk.h>

#include "sim/win32/kernel_bridge.h"

#include <new>

namespace kxwin {

namespace {

// A counted string over `text`, which must outlive it.
UNICODE_STRING counted(const std::u16string& text)
{
    UNICODE_STRING string;
    string.Buffer = reinterpret_cast<PWSTR>(const_cast<char16_t*>(text.data()));
    string.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
    string.MaximumLength = string.Length;
    return string;
}

OBJECT_ATTRIBUTES attributesFor(UNICODE_STRING* name)
{
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    return attributes;
}

LARGE_INTEGER relativeMs(uint32_t ms)
{
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
    return due;
}

} // namespace

int32_t kernelCreateKey(const std::u16string& path, uint32_t access, void** key, bool* created)
{
    UNICODE_STRING name = counted(path);
    OBJECT_ATTRIBUTES attributes = attributesFor(&name);
    HANDLE handle = nullptr;
    ULONG disposition = 0;
    NTSTATUS status = ZwCreateKey(&handle, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  &disposition);
    *key = NT_SUCCESS(status) ? handle : nullptr;
    *created = NT_SUCCESS(status) && disposition == REG_CREATED_NEW_KEY;
    return status;
}

int32_t kernelOpenKey(const std::u16string& path, uint32_t access, void** key)
{
    UNICODE_STRING name = counted(path);
    OBJECT_ATTRIBUTES attributes = attributesFor(&name);
    HANDLE handle = nullptr;
    NTSTATUS status = ZwOpenKey(&handle, access, &attributes);
    *key = NT_SUCCESS(status) ? handle : nullptr;
    return status;
}

void kernelCloseKey(void* key)
{
    ZwClose(key);
}

int32_t kernelSetValue(void* key, const std::u16string& name, uint32_t type, const void* data,
                       uint32_t size)
{
    UNICODE_STRING valueName = counted(name);
    return ZwSetValueKey(key, &valueName, 0, type, const_cast<void*>(data), size);
}

// Asks again with the size the kernel reports until the whole value fits.
int32_t kernelQueryValue(void* key, const std::u16string& name, uint32_t* type,
                         std::vector<uint8_t>* data)
{
    UNICODE_STRING valueName = counted(name);
    std::vector<uint8_t> buffer(sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 256);
    for (;;) {
        ULONG needed = 0;
        NTSTATUS status =
            ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer.data(),
                            static_cast<ULONG>(buffer.size()), &needed);
        if ((status == kStatusBufferOverflow || status == kStatusBufferTooSmall) &&
            needed > buffer.size()) {
            buffer.resize(needed);
            continue;
        }
        if (!NT_SUCCESS(status))
            return status;
        auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
        *type = info->Type;
        data->assign(info->Data, info->Data + info->DataLength);
        return status;
    }
}

int32_t kernelDeleteKey(void* key)
{
    return ZwDeleteKey(key);
}

int32_t kernelSubkeyName(void* key, uint32_t index, std::u16string* name)
{
    alignas(KEY_BASIC_INFORMATION) UCHAR buffer[sizeof(KEY_BASIC_INFORMATION) + 512];
    ULONG needed = 0;
    NTSTATUS status =
        ZwEnumerateKey(key, index, KeyBasicInformation, buffer, sizeof(buffer), &needed);
    if (!NT_SUCCESS(status))
        return status;
    auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
    name->assign(reinterpret_cast<const char16_t*>(info->Name), info->NameLength / 2);
    return status;
}

struct KernelEvent {
    KEVENT event;
};

KernelEvent* kernelCreateEvent(bool manualReset, bool signalled)
{
    auto* event = new (std::nothrow) KernelEvent;
    if (event)
        KeInitializeEvent(&event->event, manualReset ? NotificationEvent : SynchronizationEvent,
                          signalled);
    return event;
}

void kernelDeleteEvent(KernelEvent* event)
{
    delete event;
}

void kernelSetEvent(KernelEvent* event)
{
    KeSetEvent(&event->event, IO_NO_INCREMENT, FALSE);
}

void kernelResetEvent(KernelEvent* event)
{
    KeClearEvent(&event->event);
}

WaitOutcome kernelWait(KernelEvent* event, uint32_t timeoutMs)
{
    LARGE_INTEGER due = relativeMs(timeoutMs);
    NTSTATUS status = KeWaitForSingleObject(&event->event, Executive, UserMode, FALSE,
                                            timeoutMs == 0xFFFFFFFF ? nullptr : &due);
    if (status == STATUS_SUCCESS)
        return WaitOutcome::kSignalled;
    return status == STATUS_TIMEOUT ? WaitOutcome::kTimeout : WaitOutcome::kFailed;
}

void kernelSetEventObject(void* event)
{
    KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
}

void kernelResetEventObject(void* event)
{
    KeClearEvent(static_cast<PKEVENT>(event));
}

WaitOutcome kernelWaitObject(void* event, uint32_t timeoutMs, bool alertable)
{
    LARGE_INTEGER due = relativeMs(timeoutMs);
    NTSTATUS status = KeWaitForSingleObject(event, Executive, UserMode, alertable,
                                            timeoutMs == 0xFFFFFFFF ? nullptr : &due);
    if (status == STATUS_SUCCESS)
        return WaitOutcome::kSignalled;
    if (status == STATUS_USER_APC)
        return WaitOutcome::kUserApc;
    return status == STATUS_TIMEOUT ? WaitOutcome::kTimeout : WaitOutcome::kFailed;
}

void kernelSleep(uint32_t ms)
{
    LARGE_INTEGER due = relativeMs(ms);
    KeDelayExecutionThread(UserMode, FALSE, &due);
}

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* context;
};

void threadMain(PVOID start)
{
    ThreadStart begin = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    begin.entry(begin.context);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

} // namespace

bool kernelStartThread(void (*entry)(void*), void* context, uint32_t* threadId)
{
    auto* start = new (std::nothrow) ThreadStart{entry, context};
    if (!start)
        return false;
    HANDLE thread = nullptr;
    CLIENT_ID client = {};
    NTSTATUS status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, &client,
                                           threadMain, start);
    if (!NT_SUCCESS(status)) {
        delete start;
        return false;
    }
    *threadId = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(client.UniqueThread));
    ZwClose(thread);
    return true;
}

uint32_t kernelCurrentThreadId()
{
    return static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId()));
}

int64_t kernelPerformanceCounter(int64_t* frequency)
{
    LARGE_INTEGER perSecond;
    LARGE_INTEGER counter = KeQueryPerformanceCounter(&perSecond);
    if (frequency)
        *frequency = perSecond.QuadPart;
    return counter.QuadPart;
}

uint64_t kernelInterruptTime()
{
    return KeQueryInterruptTime();
}

void kernelDebugPrint(const char* text)
{
    DbgPrint("%s", text);
}

} // namespace kxwin
