// The entries that the library's device calls reach after the redirect. Each sends its call to the
// server and gives the library the answer as the system would. Device information sets and files
// of the server are stood for here by objects of this process: a set by a small block, a file by
// an event handle of its own, so that no value can be confused with a real handle.
#include "tests/wine/bridge/host_bridge.h"
#include "tests/wine/bridge/host_link.h"

#include "shared/audio_sm.h"
#include "shared/control_interface.h"

#include <cstring>
#include <map>

namespace bridge {

namespace {

struct RemoteSet {
    uint64_t token;
};

struct RemoteFile {
    uint64_t token;
    void* view = nullptr; // this process's copy of a view the kernel mapped for the file
};

// Only the library's calls reach these maps, one at a time under the link's lock or on the
// thread that holds the library's device mutex; the map itself is guarded here as well.
struct Stand {
    Stand() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::map<HANDLE, RemoteFile> files;
};

Stand& stand()
{
    static Stand instance;
    return instance;
}

bool remoteFile(HANDLE handle, RemoteFile& file)
{
    EnterCriticalSection(&stand().lock);
    auto found = stand().files.find(handle);
    bool known = found != stand().files.end();
    if (known)
        file = found->second;
    LeaveCriticalSection(&stand().lock);
    return known;
}

uint64_t remoteSet(HDEVINFO set)
{
    return set && set != INVALID_HANDLE_VALUE ? static_cast<RemoteSet*>(set)->token : 0;
}

// The call's BOOL, with the server's error as the thread's last error.
BOOL outcome(Message& answer)
{
    auto done = answer.get<uint32_t>();
    auto error = answer.get<uint32_t>();
    if (!answer.ok()) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (!done)
        SetLastError(error);
    return done ? TRUE : FALSE;
}

HDEVINFO WINAPI classDevs(const GUID* guid, PCSTR, HWND, DWORD flags)
{
    if (!guid)
        return SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    Message answer = call(Op::ClassDevs, Message().put(*guid).put<uint32_t>(flags));
    auto token = answer.get<uint64_t>();
    auto error = answer.get<uint32_t>();
    if (!answer.ok() || !token)
        return SetLastError(answer.ok() ? error : ERROR_GEN_FAILURE), INVALID_HANDLE_VALUE;
    return new RemoteSet{token};
}

BOOL WINAPI destroySet(HDEVINFO set)
{
    uint64_t token = remoteSet(set);
    if (!token)
        return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    Message answer = call(Op::DestroySet, Message().put(token));
    delete static_cast<RemoteSet*>(set);
    return outcome(answer);
}

BOOL WINAPI enumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* guid, DWORD index,
                           PSP_DEVICE_INTERFACE_DATA data)
{
    if (!guid || !data)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    SP_DEVINFO_DATA none{};
    Message request;
    request.put(remoteSet(set)).put<uint8_t>(device ? 1 : 0).put(device ? *device : none);
    request.put(*guid).put<uint32_t>(index).put(*data);
    Message answer = call(Op::EnumInterface, request);
    BOOL done = outcome(answer);
    auto result = answer.get<SP_DEVICE_INTERFACE_DATA>();
    if (done)
        *data = result;
    return done;
}

BOOL WINAPI interfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                            PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                            PDWORD requiredSize, PSP_DEVINFO_DATA device)
{
    if (!data)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    Message request;
    request.put(remoteSet(set)).put(*data).put<uint32_t>(detail ? detailSize : 0);
    request.put<uint32_t>(detail ? detail->cbSize : 0);
    Message answer = call(Op::InterfaceDetail, request);
    BOOL done = outcome(answer);
    auto needed = answer.get<uint32_t>();
    auto node = answer.get<SP_DEVINFO_DATA>();
    std::string path = answer.getText();
    if (requiredSize)
        *requiredSize = needed;
    if (!done || !detail)
        return FALSE;
    size_t room = detailSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (path.size() + 1 > room)
        return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    if (device)
        device->DevInst = node.DevInst;
    return TRUE;
}

BOOL WINAPI openDeviceInfo(HDEVINFO set, PCSTR id, HWND, DWORD, PSP_DEVINFO_DATA device)
{
    if (!id)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    Message answer = call(Op::OpenDeviceInfo, Message().put(remoteSet(set)).putText(id));
    BOOL done = outcome(answer);
    auto node = answer.get<SP_DEVINFO_DATA>();
    if (done && device)
        device->DevInst = node.DevInst;
    return done;
}

HANDLE WINAPI createFile(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                         HANDLE)
{
    if (!path || disposition != OPEN_EXISTING)
        return SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    Message answer = call(Op::CreateFile, Message().putText(path));
    auto token = answer.get<uint64_t>();
    auto error = answer.get<uint32_t>();
    if (!answer.ok() || !token)
        return SetLastError(answer.ok() ? error : ERROR_GEN_FAILURE), INVALID_HANDLE_VALUE;
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EnterCriticalSection(&stand().lock);
    stand().files[handle] = RemoteFile{token};
    LeaveCriticalSection(&stand().lock);
    return handle;
}

// The kernel mapped its block into the server's process: this process gets a copy of the view
// as it was then, at an address of its own, in place of the server's address.
void mapLocally(HANDLE handle, TgIOCTL& record)
{
    if (record.mRequest != TGIOCTL_MAP_TO_USER || !record.mResult)
        return;
    Message answer = call(Op::ReadView, Message().put(record.mResult).put(record.mParam2));
    std::vector<uint8_t> bytes = answer.getBytes();
    void* view = bytes.size() == record.mParam2
                     ? VirtualAlloc(nullptr, bytes.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                     : nullptr;
    record.mResult = reinterpret_cast<uintptr_t>(view);
    if (!view)
        return;
    std::memcpy(view, bytes.data(), bytes.size());
    EnterCriticalSection(&stand().lock);
    stand().files[handle].view = view;
    LeaveCriticalSection(&stand().lock);
}

// The client block lives in this process; the server attaches a copy of it that the kernel can
// lock, made now with the block's contents. The buffer-switch side stays here, so audio does not
// flow over the bridge.
void sendClientBlock(const RemoteFile& file, DWORD code, const void* output, DWORD outputSize)
{
    if (code != KXIOCTL_ATTACH_STREAM || outputSize != sizeof(KxStreamAttach))
        return;
    KxStreamAttach record;
    std::memcpy(&record, output, sizeof(record));
    if (!record.mAttach || !record.mClientBlock)
        return;
    const void* block = reinterpret_cast<const void*>(static_cast<uintptr_t>(record.mClientBlock));
    call(Op::ClientBlock, Message().put(file.token).putBytes(block, sizeof(AudioSMClient)));
}

BOOL WINAPI ioControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                      DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped)
{
    RemoteFile file;
    if (!remoteFile(handle, file))
        return DeviceIoControl(handle, code, input, inputSize, output, outputSize, returned,
                               overlapped);
    if (overlapped)
        return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
    if (output)
        sendClientBlock(file, code, output, outputSize);
    Message request;
    request.put(file.token).put<uint32_t>(code);
    request.put<uint8_t>(input ? 1 : 0).putBytes(input, input ? inputSize : 0);
    request.put<uint8_t>(output ? 1 : 0).putBytes(output, output ? outputSize : 0);
    Message answer = call(Op::IoControl, request);
    BOOL done = outcome(answer);
    auto count = answer.get<uint32_t>();
    std::vector<uint8_t> bytes = answer.getBytes();
    if (output && bytes.size() == outputSize)
        std::memcpy(output, bytes.data(), outputSize);
    if (done && code == KXIOCTL_GENERIC_REQUEST && outputSize == sizeof(TgIOCTL))
        mapLocally(handle, *static_cast<TgIOCTL*>(output));
    if (returned)
        *returned = count;
    return done;
}

BOOL WINAPI closeHandle(HANDLE handle)
{
    RemoteFile file;
    if (!remoteFile(handle, file))
        return CloseHandle(handle);
    EnterCriticalSection(&stand().lock);
    stand().files.erase(handle);
    LeaveCriticalSection(&stand().lock);
    Message answer = call(Op::CloseHandle, Message().put(file.token));
    if (file.view)
        VirtualFree(file.view, 0, MEM_RELEASE);
    CloseHandle(handle);
    return outcome(answer);
}

template <typename Function>
void* untyped(Function* function)
{
    return reinterpret_cast<void*>(function);
}

} // namespace

const std::vector<Redirect>& deviceCallRedirects()
{
    static const std::vector<Redirect> redirects{
        {"SetupDiGetClassDevsA", untyped(&classDevs)},
        {"SetupDiDestroyDeviceInfoList", untyped(&destroySet)},
        {"SetupDiEnumDeviceInterfaces", untyped(&enumInterfaces)},
        {"SetupDiGetDeviceInterfaceDetailA", untyped(&interfaceDetail)},
        {"SetupDiOpenDeviceInfoA", untyped(&openDeviceInfo)},
        {"CreateFileA", untyped(&createFile)},
        {"DeviceIoControl", untyped(&ioControl)},
        {"CloseHandle", untyped(&closeHandle)},
        {"GetProcAddress", untyped(&configManagerEntry)},
    };
    return redirects;
}

} // namespace bridge
