// The connection to the server and the rewriting of a library's import address table.
#include "tests/wine/bridge/host_bridge.h"
#include "tests/wine/bridge/host_link.h"

#include <cstring>

namespace bridge {

namespace {

SOCKET gServer = INVALID_SOCKET;

// One call at a time: the library calls from its init thread and from the panel's thread.
struct Lock {
    Lock() { EnterCriticalSection(section()); }
    ~Lock() { LeaveCriticalSection(section()); }
    static CRITICAL_SECTION* section()
    {
        static CRITICAL_SECTION lock;
        static bool made = (InitializeCriticalSection(&lock), true);
        (void)made;
        return &lock;
    }
};

bool sendAll(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size) {
        int sent = send(gServer, bytes, static_cast<int>(size), 0);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

bool receiveAll(void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size) {
        int got = recv(gServer, bytes, static_cast<int>(size), 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

Message failed()
{
    Message broken;
    broken.get<uint8_t>(); // reading an empty message marks it not ok
    return broken;
}

} // namespace

bool connectToServer(unsigned short port, std::string& error)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return error = "WSAStartup failed", false;
    gServer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (gServer == INVALID_SOCKET ||
        connect(gServer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return error = "cannot connect to 127.0.0.1:" + std::to_string(port), false;
    // Requests are small and answered one by one.
    BOOL noDelay = TRUE;
    setsockopt(gServer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof(noDelay));
    return true;
}

Message call(Op op, const Message& request)
{
    Lock lock;
    uint32_t head[2] = {static_cast<uint32_t>(op), static_cast<uint32_t>(request.bytes().size())};
    if (gServer == INVALID_SOCKET || !sendAll(head, sizeof(head)) ||
        !sendAll(request.bytes().data(), request.bytes().size()))
        return failed();
    uint32_t size = 0;
    if (!receiveAll(&size, sizeof(size)) || size > kMaxMessageBytes)
        return failed();
    std::vector<uint8_t> answer(size);
    if (size && !receiveAll(answer.data(), size))
        return failed();
    return Message(std::move(answer));
}

bool finish()
{
    bool done = call(Op::Finish, Message{}).ok();
    closesocket(gServer);
    gServer = INVALID_SOCKET;
    return done;
}

namespace {

template <typename T>
T* at(HMODULE module, DWORD rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

void writeEntry(ULONGLONG* entry, void* replacement)
{
    DWORD before = 0;
    VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &before);
    *entry = reinterpret_cast<ULONGLONG>(replacement);
    VirtualProtect(entry, sizeof(*entry), before, &before);
}

// Each import by name whose name has a redirect gets it; `found` counts per redirect.
void redirectDescriptor(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& descriptor,
                        std::vector<int>& found)
{
    if (!descriptor.OriginalFirstThunk)
        return;
    auto* names = at<IMAGE_THUNK_DATA64>(module, descriptor.OriginalFirstThunk);
    auto* entries = at<IMAGE_THUNK_DATA64>(module, descriptor.FirstThunk);
    const std::vector<Redirect>& redirects = deviceCallRedirects();
    for (; names->u1.AddressOfData; ++names, ++entries) {
        if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal))
            continue;
        auto* byName = at<IMAGE_IMPORT_BY_NAME>(module, DWORD(names->u1.AddressOfData));
        for (size_t i = 0; i < redirects.size(); ++i) {
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), redirects[i].name))
                continue;
            writeEntry(&entries->u1.Function, redirects[i].replacement);
            ++found[i];
        }
    }
}

} // namespace

std::vector<std::string> redirectDeviceCalls(HMODULE library)
{
    const std::vector<Redirect>& redirects = deviceCallRedirects();
    std::vector<int> found(redirects.size(), 0);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(library);
    auto* nt = at<IMAGE_NT_HEADERS64>(library, DWORD(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress) {
        auto* descriptor = at<IMAGE_IMPORT_DESCRIPTOR>(library, imports.VirtualAddress);
        for (; descriptor->Name; ++descriptor)
            redirectDescriptor(library, *descriptor, found);
    }
    std::vector<std::string> missing;
    for (size_t i = 0; i < redirects.size(); ++i)
        if (!found[i])
            missing.emplace_back(redirects[i].name);
    return missing;
}

} // namespace bridge
