// Device-interface enumeration over the simulated Plug and Play manager's interfaces. A device
// information set is a snapshot of the enabled interfaces of one class; a device's instance
// number is given on first sight of its interface and kept for the life of the machine.
#include <setupapi.h>

#include "sim/win32/host_process.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kxwin {

namespace {

// An HDEVINFO is a pointer to one of these. The list is not changed once the set has been handed
// out, so an index into it keeps naming the same interface until the set is destroyed.
struct DeviceInfoSet {
    GUID interfaceClass;
    std::vector<std::string> interfaces;
};

std::set<DeviceInfoSet*>& openSets()
{
    static std::set<DeviceInfoSet*> sets;
    return sets;
}

// Entries are added one at a time and removed only all together; deviceInstanceOf relies on this
// to derive an unused number from the map's size.
std::map<std::string, uint32_t>& instances()
{
    static std::map<std::string, uint32_t> numbers;
    return numbers;
}

// The handle is compared as a pointer and not dereferenced, so null, INVALID_HANDLE_VALUE or the
// handle of a destroyed set can be passed in and gives null.
DeviceInfoSet* setOf(HDEVINFO set)
{
    auto* info = static_cast<DeviceInfoSet*>(set);
    return openSets().count(info) ? info : nullptr;
}

// Reserved holds the interface's index in its set.
const std::string* interfaceOf(DeviceInfoSet* set, const SP_DEVICE_INTERFACE_DATA* data)
{
    if (!set || !data || data->Reserved >= set->interfaces.size())
        return nullptr;
    // Points into the set itself, so the name must not be used after the set is destroyed.
    return &set->interfaces[data->Reserved];
}

} // namespace

// Sets still open are freed too, so handles that callers kept are refused by setOf afterwards.
// Numbering starts again at 0x1000.
void forgetDeviceInstances()
{
    instances().clear();
    for (DeviceInfoSet* set : openSets())
        delete set;
    openSets().clear();
}

} // namespace kxwin

namespace kxsim::win32 {

uint32_t deviceInstanceOf(const std::string& interfaceName)
{
    auto& numbers = kxwin::instances();
    auto found = numbers.find(interfaceName);
    if (found != numbers.end())
        return found->second;
    // The first name seen gets 0x1000, the second 0x1004, the third 0x1008. The size is read
    // before the insertion below, which would otherwise count the new name as well.
    uint32_t number = 0x1000 + 4 * static_cast<uint32_t>(numbers.size());
    numbers[interfaceName] = number;
    return number;
}

} // namespace kxsim::win32

using namespace kxwin;

extern "C" HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR, HWND, DWORD flags)
{
    if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    host();
    auto* set = new DeviceInfoSet{*classGuid, kxsim::World::current().deviceInterfaces(*classGuid)};
    // For the hub class the list from hubInterfaces replaces the one just taken from the world.
    if (IsEqualGUID(*classGuid, kHubInterfaceClass))
        set->interfaces = hubInterfaces();
    // Without this entry setOf would refuse the new handle, and forgetDeviceInstances would not
    // free the set.
    openSets().insert(set);
    return set;
}

extern "C" BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    DeviceInfoSet* info = setOf(set);
    if (!info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    openSets().erase(info);
    delete info;
    return TRUE;
}

// With a device, only that device's interfaces are enumerated.
extern "C" BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device,
                                                   const GUID* interfaceClass, DWORD index,
                                                   PSP_DEVICE_INTERFACE_DATA data)
{
    DeviceInfoSet* info = setOf(set);
    // A bad handle takes precedence over bad arguments in the error reported. cbSize is read only
    // once data is known not to be null.
    if (!info || !interfaceClass || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(info ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<std::string> of = device ? hubInterfacesOf(device->DevInst) : info->interfaces;
    // Asking for a class other than the set's own looks like the end of the enumeration, not like
    // a bad argument.
    if (!IsEqualGUID(*interfaceClass, info->interfaceClass) || index >= of.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    size_t position = 0;
    while (info->interfaces[position] != of[index])
        ++position;
    data->InterfaceClassGuid = *interfaceClass;
    data->Flags = 1; // active
    // This is the place in the whole set, not the caller's index, because interfaceOf looks it up
    // there. If a device's first interface is third in the set, index 0 gives 2.
    data->Reserved = position;
    return TRUE;
}

// Without room for the path: ERROR_INSUFFICIENT_BUFFER and the size needed.
extern "C" BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                        PSP_DEVICE_INTERFACE_DATA data,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                        DWORD detailSize, PDWORD requiredSize,
                                                        PSP_DEVINFO_DATA device)
{
    const std::string* name = interfaceOf(setOf(set), data);
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) +
                                      name->size() + 1);
    // Written before the buffer is tested, so a first call with no buffer learns the size to
    // allocate. With DevicePath at offset 4, a name of 10 characters needs 4 + 10 + 1 = 15 bytes.
    if (requiredSize)
        *requiredSize = needed;
    if (!detail || detailSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize holds the size of the fixed structure, not of the buffer. It can be read only now
    // that the buffer is known to be there and large enough.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, name->c_str(), name->size() + 1);
    if (device) {
        device->ClassGuid = GUID{};
        device->DevInst = kxsim::win32::deviceInstanceOf(*name);
    }
    return TRUE;
}

// Only the hubs of the device tree are known by their instance ids.
extern "C" BOOL WINAPI SetupDiOpenDeviceInfoA(HDEVINFO set, LPCSTR instanceId, HWND, DWORD,
                                              PSP_DEVINFO_DATA device)
{
    uint32_t devInst = 0;
    if (!setOf(set) || !instanceId || !hubByInstanceId(instanceId, devInst)) {
        // With a live set, a null id and an unknown id both end as ERROR_FILE_NOT_FOUND.
        SetLastError(setOf(set) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The set gains nothing from the call. The number reaches hubInterfacesOf when the caller
    // passes this record to SetupDiEnumDeviceInterfaces.
    if (device)
        device->DevInst = devInst;
    return TRUE;
}
