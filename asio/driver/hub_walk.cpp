// Whether a USB 2.0 hub lies between the device and the host: from the device up, each level
// looks on its parent hub's ports for the hub below it. The configuration manager is loaded at
// run time; every failure only ends the walk.
#include "asio/driver/win_device.h"

#include "shared/control_interface.h"
#include "shared/usb_id.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstring>

namespace {

// {F18A0E88-C30C-11D0-8815-00A0C906BED8}
constexpr GUID kHubInterfaceClass = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

// CTL_CODE(FILE_DEVICE_USB, function, METHOD_BUFFERED, FILE_ANY_ACCESS) of the hub requests.
constexpr DWORD kHubGetNodeInformation = 0x220408;
constexpr DWORD kHubGetDescriptorFromNodeConnection = 0x220410;

constexpr uint8_t kHubClass = 9;
constexpr uint16_t kUsb11 = 0x01FF;
constexpr uint32_t kDeviceIdBytes = 2048;

#pragma pack(push, 1)
struct HubNodeInformation {
    uint32_t nodeType; // 0: a hub
    uint8_t descriptorLength;
    uint8_t descriptorType;
    uint8_t numberOfPorts;
    uint8_t rest[69];
};
struct HubDescriptorRequest {
    uint32_t connectionIndex;
    uint8_t bmRequest;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint8_t deviceRest[6];
};
#pragma pack(pop)
static_assert(sizeof(HubNodeInformation) == 76 && offsetof(HubNodeInformation, numberOfPorts) == 6);
static_assert(sizeof(HubDescriptorRequest) == 30 && offsetof(HubDescriptorRequest, bLength) == 12);
static_assert(offsetof(HubDescriptorRequest, idVendor) == 20);

using GetDeviceIdFunction = CONFIGRET(WINAPI*)(DEVINST, PSTR, ULONG, ULONG);
using GetParentFunction = CONFIGRET(WINAPI*)(PDEVINST, DEVINST, ULONG);

struct Walk {
    GetDeviceIdFunction getDeviceId;
    GetParentFunction getParent;
    uint16_t vid;
    uint16_t pid;
    int32_t levels = 0;
    bool found = false;
};

template <typename Function>
Function entryAs(FARPROC entry)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

uint32_t hubPortCount(HANDLE hub)
{
    HubNodeInformation node{};
    DWORD returned = 0;
    if (!DeviceIoControl(hub, kHubGetNodeInformation, &node, sizeof(node), &node, sizeof(node),
                         &returned, nullptr))
        return 0;
    return node.numberOfPorts;
}

// Counts the port when it holds the hub of the level below; a USB 2.0 one ends the walk.
bool hubPortIsUsb2Hub(HANDLE hub, uint32_t port, Walk& walk)
{
    HubDescriptorRequest request{};
    request.connectionIndex = port;
    request.wValue = 0x0100;
    request.wLength = 18;
    DWORD returned = 0;
    if (!DeviceIoControl(hub, kHubGetDescriptorFromNodeConnection, &request, sizeof(request),
                         &request, sizeof(request), &returned, nullptr) ||
        returned != sizeof(request) || request.bLength != 18)
        return false;
    if (request.bDeviceClass != kHubClass || request.idVendor != walk.vid ||
        request.idProduct != walk.pid)
        return false;
    walk.levels++;
    walk.found = request.bcdUSB > kUsb11;
    return walk.found;
}

// The hexadecimal number after `tag` in an upper-cased path.
bool numberAfter(const char* path, const char* tag, uint16_t& value)
{
    const char* at = std::strstr(path, tag);
    if (!at)
        return false;
    value = static_cast<uint16_t>(std::strtoul(at + std::strlen(tag), nullptr, 16));
    return true;
}

void scanHub(const char* path, Walk& walk)
{
    HANDLE hub = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (hub == INVALID_HANDLE_VALUE)
        return;
    uint32_t ports = hubPortCount(hub);
    for (uint32_t port = 0; port <= ports && !hubPortIsUsb2Hub(hub, port, walk); ++port) {
    }
    KxString upper(path);
    upper.toUpper();
    uint16_t vid = 0, pid = 0;
    if (numberAfter(upper.c_str(), "VID_", vid) && numberAfter(upper.c_str(), "&PID_", pid)) {
        walk.vid = vid;
        walk.pid = pid;
    }
    CloseHandle(hub);
}

void scanHubInterfaces(const char* instanceId, Walk& walk)
{
    HDEVINFO set = SetupDiGetClassDevsA(&kHubInterfaceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (SetupDiOpenDeviceInfoA(set, instanceId, nullptr, 0, &device)) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        for (DWORD i = 0; !walk.found &&
                          SetupDiEnumDeviceInterfaces(set, &device, &kHubInterfaceClass, i, &data);
             ++i) {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
                continue;
            auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(operator new(size));
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
                scanHub(detail->DevicePath, walk);
            operator delete(detail);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

void walkHubs(DEVINST instance, Walk& walk)
{
    while (!walk.found) {
        char id[kDeviceIdBytes] = {};
        if (walk.getDeviceId(instance, id, kDeviceIdBytes, 0) != CR_SUCCESS)
            return;
        scanHubInterfaces(id, walk);
        DEVINST parent = 0;
        if (walk.found || walk.getParent(&parent, instance, 0) != CR_SUCCESS || parent == 0)
            return;
        instance = parent;
    }
}

} // namespace

// The kernel answers the hub delay it then applies (milliseconds).
void KxWinDevice::detectUsb2Hub()
{
    mHubLevels = 0;
    mBehindUsb2Hub = false;
    if (UsbId{vid(), pid()}.isVendorProtocolDevice())
        return;
    HMODULE library = LoadLibraryA("cfgmgr32.dll");
    if (!library)
        return;
    Walk walk{entryAs<GetDeviceIdFunction>(GetProcAddress(library, "CM_Get_Device_IDA")),
              entryAs<GetParentFunction>(GetProcAddress(library, "CM_Get_Parent")), vid(), pid()};
    if (walk.getDeviceId && walk.getParent) {
        walkHubs(mDevInst, walk);
        mHubLevels = walk.levels;
        mBehindUsb2Hub = walk.found;
    }
    FreeLibrary(library);
    if (!mBehindUsb2Hub)
        return;
    uint32_t delay = 0;
    mHubDelayMs = 0;
    if (readWord(KXIOCTL_SET_HUB_MODE, delay))
        mHubDelayMs = static_cast<int32_t>(delay);
}
