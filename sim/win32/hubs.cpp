// The USB hubs of the Windows device tree, as far as a user-mode walk from a device to the host
// sees them: their instance ids, parents, interfaces and the two hub requests on their ports.
#include "sim/win32/handles.h"
#include "sim/win32/host_process.h"

#include <cstring>
#include <map>

namespace kxwin {

namespace {

constexpr DWORD kGetNodeInformation = 0x220408;
constexpr DWORD kGetDescriptorFromNodeConnection = 0x220410;
constexpr DWORD kNodeInformationBytes = 76;
constexpr DWORD kDescriptorRequestBytes = 30;
constexpr uint32_t kFirstHub = 0x8000;

struct Hub {
    std::string path;
    std::vector<kxsim::win32::HubPort> ports;
};

struct Tree {
    std::map<uint32_t, Hub> hubs;
    std::map<uint32_t, uint32_t> parents;
};

Tree& tree()
{
    static Tree state;
    return state;
}

class HubFile : public Win32Object {
public:
    explicit HubFile(const Hub& hub) : mHub(hub) {}
    DWORD wait(DWORD) override { return WAIT_FAILED; }

    // Buffered as on Windows: the answer replaces the request in the same buffer.
    bool request(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                 DWORD& returned) const
    {
        uint8_t record[kNodeInformationBytes] = {};
        if (code == kGetNodeInformation && outputSize >= kNodeInformationBytes) {
            record[4] = 9;    // descriptor length
            record[5] = 0x29; // hub descriptor
            record[6] = static_cast<uint8_t>(mHub.ports.size());
            std::memcpy(output, record, kNodeInformationBytes);
            returned = kNodeInformationBytes;
            return true;
        }
        if (code != kGetDescriptorFromNodeConnection || inputSize < kDescriptorRequestBytes ||
            outputSize < kDescriptorRequestBytes)
            return false;
        std::memcpy(record, input, kDescriptorRequestBytes);
        uint32_t port = 0;
        std::memcpy(&port, record, sizeof(port));
        if (port == 0 || port > mHub.ports.size())
            return false;
        const kxsim::win32::HubPort& held = mHub.ports[port - 1];
        uint8_t* descriptor = record + 12;
        descriptor[0] = 18;
        descriptor[1] = 1;
        std::memcpy(descriptor + 2, &held.bcdUsb, 2);
        descriptor[4] = held.deviceClass;
        std::memcpy(descriptor + 8, &held.idVendor, 2);
        std::memcpy(descriptor + 10, &held.idProduct, 2);
        std::memcpy(output, record, kDescriptorRequestBytes);
        returned = kDescriptorRequestBytes;
        return true;
    }

private:
    Hub mHub;
};

} // namespace

void forgetHubs()
{
    tree() = Tree{};
}

std::vector<std::string> hubInterfaces()
{
    std::vector<std::string> paths;
    for (auto& [devInst, hub] : tree().hubs)
        paths.push_back(hub.path);
    return paths;
}

std::string deviceIdOf(uint32_t devInst)
{
    return "USB\\KXSIM\\" + std::to_string(devInst);
}

bool hubByInstanceId(const std::string& id, uint32_t& devInst)
{
    for (auto& [instance, hub] : tree().hubs)
        if (deviceIdOf(instance) == id)
            return devInst = instance, true;
    return false;
}

std::vector<std::string> hubInterfacesOf(uint32_t devInst)
{
    auto found = tree().hubs.find(devInst);
    if (found == tree().hubs.end())
        return {};
    return {found->second.path};
}

bool parentOf(uint32_t devInst, uint32_t& parent)
{
    auto found = tree().parents.find(devInst);
    if (found == tree().parents.end())
        return false;
    parent = found->second;
    return true;
}

HANDLE openHub(const std::string& path)
{
    for (auto& [devInst, hub] : tree().hubs)
        if (hub.path == path)
            return insertHandle(std::make_shared<HubFile>(hub));
    return nullptr;
}

// Hub files are the layer's own; the simulated I/O manager never sees them.
bool hubRequest(HANDLE file, DWORD code, const void* input, DWORD inputSize, void* output,
                DWORD outputSize, DWORD& returned, bool& handled)
{
    auto hub = std::dynamic_pointer_cast<HubFile>(lookupHandle(file));
    handled = hub != nullptr;
    return hub && hub->request(code, input, inputSize, output, outputSize, returned);
}

} // namespace kxwin

namespace kxsim::win32 {

uint32_t addHub(const std::string& interfacePath, std::vector<HubPort> ports)
{
    uint32_t devInst = kxwin::kFirstHub + 4 * static_cast<uint32_t>(kxwin::tree().hubs.size());
    kxwin::tree().hubs[devInst] = kxwin::Hub{interfacePath, std::move(ports)};
    return devInst;
}

void setParent(uint32_t devInst, uint32_t parent)
{
    kxwin::tree().parents[devInst] = parent;
}

} // namespace kxsim::win32
