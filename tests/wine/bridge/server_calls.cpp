// Each bridged call made again in the simulated host process. The simulated Win32 layer is the
// one that the native build of the ASIO driver calls; here the server calls it on the driver's
// behalf, with the arguments that came over the wire.
#include "tests/wine/bridge/server_calls.h"

#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/notifications.h"

#include <cfgmgr32.h>

#include <cstdio>

namespace bridge {

namespace {

using GetDeviceIdFunction = CONFIGRET(WINAPI*)(DEVINST, PSTR, ULONG, ULONG);
using GetParentFunction = CONFIGRET(WINAPI*)(PDEVINST, DEVINST, ULONG);

// Looks the function up at run time. The result is null when the library or the entry is missing,
// which deviceId and parent answer with CR_NO_SUCH_DEVNODE.
template <typename Function>
Function configManagerEntry(const char* name)
{
    HMODULE library = LoadLibraryA("cfgmgr32.dll");
    FARPROC entry = library ? GetProcAddress(library, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

HDEVINFO setOf(uint64_t token)
{
    return reinterpret_cast<HDEVINFO>(static_cast<uintptr_t>(token));
}

HANDLE handleOf(uint64_t token)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(token));
}

// Handles cross the wire as their plain numeric value. classDevs and createFile send 0 for a
// failure, so the host never sees INVALID_HANDLE_VALUE as a token.
uint64_t tokenOf(const void* value)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
}

// Puts two words: success as 1 or 0, then the error code, which is 0 on success. The code is
// whatever GetLastError holds at this moment, so call this before anything else that could change
// it.
uint32_t okAndError(Message& answer, BOOL done)
{
    answer.put<uint32_t>(done ? 1 : 0).put<uint32_t>(done ? 0 : GetLastError());
    return done;
}

} // namespace

// Each handler takes the request's fields in wire order, one statement per field, because the
// order in which function arguments are evaluated is not fixed. An operation without a case,
// Finish among them, gets an empty message.
Message ServerCalls::answer(Op op, Message& request)
{
    switch (op) {
    case Op::ClassDevs:
        return classDevs(request);
    case Op::DestroySet:
        return destroySet(request);
    case Op::EnumInterface:
        return enumInterface(request);
    case Op::InterfaceDetail:
        return interfaceDetail(request);
    case Op::OpenDeviceInfo:
        return openDeviceInfo(request);
    case Op::CreateFile:
        return createFile(request);
    case Op::IoControl:
        return ioControl(request);
    case Op::CloseHandle:
        return closeHandle(request);
    case Op::DeviceId:
        return deviceId(request);
    case Op::Parent:
        return parent(request);
    case Op::ReadView:
        return readView(request);
    case Op::ClientBlock:
        return clientBlock(request);
    default:
        return Message{};
    }
}

void ServerCalls::closeLeftovers()
{
    for (uint64_t file : mFiles) {
        CloseHandle(handleOf(file));
        releaseStandIn(file);
    }
    for (uint64_t set : mSets)
        SetupDiDestroyDeviceInfoList(setOf(set));
    mFiles.clear();
    mSets.clear();
    mViews.clear();
}

Message ServerCalls::classDevs(Message& request)
{
    auto guid = request.get<GUID>();
    auto flags = request.get<uint32_t>();
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, flags);
    Message answer;
    // Remembered so that closeLeftovers can destroy the set if the host never does.
    if (set != INVALID_HANDLE_VALUE)
        mSets.insert(tokenOf(set));
    answer.put<uint64_t>(set == INVALID_HANDLE_VALUE ? 0 : tokenOf(set));
    answer.put<uint32_t>(set == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    return answer;
}

Message ServerCalls::destroySet(Message& request)
{
    auto set = request.get<uint64_t>();
    // Forgotten whatever the call returns, so closeLeftovers does not destroy the same set a
    // second time.
    mSets.erase(set);
    Message answer;
    okAndError(answer, SetupDiDestroyDeviceInfoList(setOf(set)));
    return answer;
}

Message ServerCalls::enumInterface(Message& request)
{
    auto set = request.get<uint64_t>();
    // The device record is on the wire even when the caller passed none, so it has to be read in
    // either case to reach the fields behind it. This flag decides whether the call gets the
    // record or null.
    auto hasDevice = request.get<uint8_t>();
    auto device = request.get<SP_DEVINFO_DATA>();
    auto guid = request.get<GUID>();
    auto index = request.get<uint32_t>();
    auto data = request.get<SP_DEVICE_INTERFACE_DATA>();
    BOOL done =
        SetupDiEnumDeviceInterfaces(setOf(set), hasDevice ? &device : nullptr, &guid, index, &data);
    Message answer;
    okAndError(answer, done);
    // Sent back on failure too, so the answer has the same layout in both cases.
    answer.put(data);
    return answer;
}

// The caller's record size word goes to the call as the caller set it; only the room differs.
Message ServerCalls::interfaceDetail(Message& request)
{
    auto set = request.get<uint64_t>();
    auto data = request.get<SP_DEVICE_INTERFACE_DATA>();
    auto detailSize = request.get<uint32_t>();
    auto recordSize = request.get<uint32_t>();
    // Checked before the buffer is allocated, because the size comes from the wire. The refusal
    // carries the same fields as a normal answer: result, error, needed size, device and path.
    if (detailSize > kMaxMessageBytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        Message refused;
        okAndError(refused, FALSE);
        return refused.put<uint32_t>(0).put(SP_DEVINFO_DATA{}).putText("");
    }
    std::vector<uint8_t> room(detailSize);
    // A size of 0 gives a null record, the usual way to ask for the size: the call then fails, and
    // `needed` tells the caller how much room to bring.
    auto* detail =
        detailSize ? reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(room.data()) : nullptr;
    if (detail && detailSize >= sizeof(DWORD))
        detail->cbSize = recordSize;
    DWORD needed = 0;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    BOOL done =
        SetupDiGetDeviceInterfaceDetailA(setOf(set), &data, detail, detailSize, &needed, &device);
    Message answer;
    okAndError(answer, done);
    answer.put<uint32_t>(needed).put(device);
    // Only the path goes back, not the whole record, and it is empty when the call failed or was
    // just a size query.
    answer.putText(done && detail ? std::string(detail->DevicePath) : std::string());
    return answer;
}

Message ServerCalls::openDeviceInfo(Message& request)
{
    auto set = request.get<uint64_t>();
    std::string id = request.getText();
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    Message answer;
    okAndError(answer, SetupDiOpenDeviceInfoA(setOf(set), id.c_str(), nullptr, 0, &device));
    answer.put(device);
    return answer;
}

// Only the path comes from the host; access, sharing and disposition are fixed here. A token
// entered in mFiles is what ioControl, clientBlock and closeHandle later accept.
Message ServerCalls::createFile(Message& request)
{
    std::string path = request.getText();
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    Message answer;
    if (file != INVALID_HANDLE_VALUE)
        mFiles.insert(tokenOf(file));
    answer.put<uint64_t>(file == INVALID_HANDLE_VALUE ? 0 : tokenOf(file));
    answer.put<uint32_t>(file == INVALID_HANDLE_VALUE ? GetLastError() : 0);
    return answer;
}

// A buffer that the caller passed as null stays null here: the kernel tells the two apart.
Message ServerCalls::ioControl(Message& request)
{
    auto file = request.get<uint64_t>();
    auto code = request.get<uint32_t>();
    auto hasInput = request.get<uint8_t>();
    std::vector<uint8_t> input = request.getBytes();
    auto hasOutput = request.get<uint8_t>();
    std::vector<uint8_t> output = request.getBytes();
    Message answer;
    bool known = mFiles.count(file) != 0;
    if (!known || !mayPass(file, code, output)) {
        SetLastError(known ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        okAndError(answer, FALSE);
        return answer.put<uint32_t>(0).putBytes(output.data(), uint32_t(output.size()));
    }
    DWORD returned = 0;
    // The output buffer works in both directions: it starts with the caller's contents, and all of
    // it goes back, not just the `returned` bytes.
    BOOL done = DeviceIoControl(handleOf(file), code, hasInput ? input.data() : nullptr,
                                uint32_t(input.size()), hasOutput ? output.data() : nullptr,
                                uint32_t(output.size()), &returned, nullptr);
    // Stored before the log line below, which could change the last error.
    okAndError(answer, done);
    std::fprintf(stderr, "bridge: request 0x%08X on %llx: %s, %lu bytes back\n", code,
                 static_cast<unsigned long long>(file), done ? "done" : "failed",
                 static_cast<unsigned long>(returned));
    noteView(code, output, done);
    return answer.put<uint32_t>(returned).putBytes(output.data(), uint32_t(output.size()));
}

// A thread handle of the Windows process means nothing here, and could name one of this
// process's handles: the registration goes to the kernel without one, which it refuses quietly.
// An attach names the file's stand-in block; without one it does not cross.
bool ServerCalls::mayPass(uint64_t file, uint32_t code, std::vector<uint8_t>& output)
{
    // May rewrite `output` in place before the kernel sees it. The records are copied out and back
    // with memcpy because the vector holds plain bytes, not objects of these types.
    bool registration = code == KXIOCTL_REGISTER_APC_BS || code == KXIOCTL_REGISTER_APC_Notify;
    if (registration && output.size() == sizeof(KeAPC_Request)) {
        KeAPC_Request record;
        std::memcpy(&record, output.data(), sizeof(record));
        record.mThreadHandle = 0;
        std::memcpy(output.data(), &record, sizeof(record));
    }
    if (code != KXIOCTL_ATTACH_STREAM || output.size() != sizeof(KxStreamAttach))
        return true;
    KxStreamAttach record;
    std::memcpy(&record, output.data(), sizeof(record));
    // A detach names no block to replace, so it passes unchanged.
    if (!record.mAttach)
        return true;
    auto standIn = mStandIns.find(file);
    if (standIn == mStandIns.end())
        return false;
    // The address in the record belongs to the Windows process; the kernel gets the address of
    // this process's copy instead.
    record.mClientBlock = tokenOf(standIn->second);
    std::memcpy(output.data(), &record, sizeof(record));
    return true;
}

// Memory of the simulated host process, where the kernel may lock it as a client's block.
Message ServerCalls::clientBlock(Message& request)
{
    // Has to come before the attach for the same file, because mayPass looks the block up there.
    // The exact size check also means that a later copy fits the block allocated the first time.
    auto file = request.get<uint64_t>();
    std::vector<uint8_t> bytes = request.getBytes();
    Message answer;
    if (!mFiles.count(file) || bytes.size() != sizeof(AudioSMClient))
        return answer.put<uint32_t>(0);
    // A repeated call for one file finds the existing block and only refreshes its contents, so an
    // address already given to the kernel stays valid.
    void*& standIn = mStandIns[file];
    if (!standIn)
        standIn = VirtualAlloc(nullptr, bytes.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (standIn)
        std::memcpy(standIn, bytes.data(), bytes.size());
    return answer.put<uint32_t>(standIn ? 1 : 0);
}

// After the file's close: the kernel has let go of the block by then.
void ServerCalls::releaseStandIn(uint64_t file)
{
    auto standIn = mStandIns.find(file);
    if (standIn == mStandIns.end())
        return;
    // MEM_RELEASE requires a size of 0 and frees the whole allocation.
    VirtualFree(standIn->second, 0, MEM_RELEASE);
    mStandIns.erase(standIn);
}

// Runs after every request that reached the kernel, but records only a successful mapping with a
// nonzero address. With mResult 0x10000 and mParam2 4096, readView will serve up to 4096 bytes
// from 0x10000.
void ServerCalls::noteView(uint32_t code, const std::vector<uint8_t>& output, bool done)
{
    if (!done || code != KXIOCTL_GENERIC_REQUEST || output.size() != sizeof(TgIOCTL))
        return;
    TgIOCTL record;
    std::memcpy(&record, output.data(), sizeof(record));
    if (record.mRequest == TGIOCTL_MAP_TO_USER && record.mResult != 0)
        mViews[record.mResult] = record.mParam2;
}

Message ServerCalls::closeHandle(Message& request)
{
    auto file = request.get<uint64_t>();
    Message answer;
    // The erase doubles as the check: a second close of the same token fails here, so it cannot
    // close a new handle that has since been given the same value.
    if (!mFiles.erase(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        okAndError(answer, FALSE);
        return answer;
    }
    okAndError(answer, CloseHandle(handleOf(file)));
    // Must follow CloseHandle: until then the kernel may still use the block.
    releaseStandIn(file);
    return answer;
}

Message ServerCalls::deviceId(Message& request)
{
    auto instance = request.get<uint32_t>();
    auto length = request.get<uint32_t>();
    auto entry = configManagerEntry<GetDeviceIdFunction>("CM_Get_Device_IDA");
    // The limit bounds the allocation and keeps length + 1u from wrapping: 0xFFFFFFFF would give
    // 0. The call is told `length`, so the extra zero byte stays as a terminator.
    length = length < kMaxMessageBytes ? length : kMaxMessageBytes;
    std::vector<char> id(length + 1u, 0);
    CONFIGRET result = entry ? entry(instance, id.data(), length, 0) : CR_NO_SUCH_DEVNODE;
    Message answer;
    answer.put<uint32_t>(result).putText(result == CR_SUCCESS ? id.data() : "");
    return answer;
}

Message ServerCalls::parent(Message& request)
{
    auto instance = request.get<uint32_t>();
    auto entry = configManagerEntry<GetParentFunction>("CM_Get_Parent");
    // Stays 0 in the answer when the entry is missing; the result word tells the host whether to
    // use it.
    DEVINST parentInstance = 0;
    CONFIGRET result = entry ? entry(&parentInstance, instance, 0) : CR_NO_SUCH_DEVNODE;
    Message answer;
    answer.put<uint32_t>(result).put<uint32_t>(parentInstance);
    return answer;
}

// Only a view that the kernel mapped, and within it.
Message ServerCalls::readView(Message& request)
{
    auto address = request.get<uint64_t>();
    auto size = request.get<uint32_t>();
    Message answer;
    // The address must be the exact start of a view. For a view of 4096 bytes at 0x10000, a read
    // at 0x10010 or of 4097 bytes gets an empty answer.
    auto view = mViews.find(address);
    if (view == mViews.end() || size > view->second)
        return answer.putBytes(nullptr, 0);
    return answer.putBytes(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), size);
}

} // namespace bridge
