#include "asio/driver/device_manager.h"

#include "asio/driver/asio_driver.h"
#include "asio/driver/win_device.h"
#include "shared/control_interface.h"

#include <dbt.h>
#include <setupapi.h>

#include <cstring>
#include <memory>

namespace {

inline constexpr GUID GUID_KXDEVICE_INTERFACE = kxDeviceInterfaceGuid<GUID>();

constexpr char kLibraryName[] = "mekzx8_x86.dll";
constexpr char kParametersKey[] =
    "System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\Parameters";
constexpr uint32_t kFallbackMode = 4;

// One interface of the enumeration: its path and its device instance.
struct FoundInterface {
    std::unique_ptr<char[]> path;
    uint32_t devInst = 0;
};

// A fresh set for each index, as the list may change between two calls.
bool interfaceAt(DWORD index, FoundInterface& found)
{
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_KXDEVICE_INTERFACE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    bool ok = SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_KXDEVICE_INTERFACE, index, &data);
    DWORD size = 0;
    if (ok)
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    ok = ok && size >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (ok) {
        auto bytes = std::make_unique<char[]>(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(bytes.get());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        ok = SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, &device);
        if (ok) {
            size_t length = std::strlen(detail->DevicePath);
            found.path = std::make_unique<char[]>(length + 1);
            std::memcpy(found.path.get(), detail->DevicePath, length + 1);
            found.devInst = device.DevInst;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

} // namespace

KxDeviceManager::KxDeviceManager(KxAsioDriver* driver) : mDriver(driver)
{
    mInstance = GetModuleHandleA(kLibraryName);
    if (!mInstance)
        mInstance = GetModuleHandleA(nullptr);
    char suffix[32];
    formatToBuffer(suffix, sizeof(suffix), "0x%p", static_cast<void*>(this));
    formatToBuffer(mClassName, sizeof(mClassName), "KxDeviceManagerWndClass_%s", suffix);
    char mutexName[64];
    formatToBuffer(mutexName, sizeof(mutexName), "KxDeviceManagerMutex_%s", suffix);
    mMutex.create(mutexName, false, false);
    createWindow();
}

// Without a window, neither broadcasts nor the devices' messages arrive.
void KxDeviceManager::createWindow()
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = mInstance;
    windowClass.lpszClassName = mClassName;
    mClassAtom = RegisterClassA(&windowClass);
    LPCSTR name = mClassAtom ? MAKEINTATOM(mClassAtom) : mClassName;
    if (!mClassAtom && GetLastError() != 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    mWindow = CreateWindowExA(0, name, "KxDeviceManagerWnd", 0, 0, 0, 0, 0, nullptr, nullptr,
                              mInstance, nullptr);
    if (mWindow)
        SetWindowLongPtrA(mWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

KxDeviceManager::~KxDeviceManager()
{
    mCurrent = nullptr;
    mDevices.removeAll();
    if (mWindow) {
        SetWindowLongPtrA(mWindow, GWLP_USERDATA, 0);
        DestroyWindow(mWindow);
    }
    UnregisterClassA(mClassName, mInstance);
    mMutex.close();
}

void KxDeviceManager::initialScan()
{
    scan(0, false);
}

void KxDeviceManager::scan(uint32_t devInst, bool removeMissing)
{
    KxCollection seen;
    FoundInterface entry;
    for (DWORD index = 0; interfaceAt(index, entry); ++index) {
        if (devInst != 0 && entry.devInst != devInst)
            continue;
        KxWinDevice* device = findByDevInst(entry.devInst);
        if (!device) {
            auto created = std::make_unique<KxWinDevice>(mWindow, entry.path.get(), entry.devInst);
            if (created->initialize()) {
                device = created.release();
                mDevices.add(device);
                mDriver->onDeviceListChanged();
            }
        }
        if (device)
            seen.add(device);
        if (devInst != 0)
            break;
    }
    for (int32_t i = 0; removeMissing && i < mDevices.count();) {
        auto* device = static_cast<KxWinDevice*>(mDevices.itemAt(i));
        if (seen.contains(device)) {
            ++i;
            continue;
        }
        removeByDevInst(device->devInst());
        i = 0;
    }
    seen.removeAll();
    selectRemembered();
}

KxWinDevice* KxDeviceManager::deviceAt(int32_t index) const
{
    if (index < 0 || index >= mDevices.count())
        return nullptr;
    return static_cast<KxWinDevice*>(mDevices.itemAt(index));
}

KxWinDevice* KxDeviceManager::findByDevInst(uint32_t devInst) const
{
    for (int32_t i = 0; i < mDevices.count(); ++i)
        if (deviceAt(i)->devInst() == devInst)
            return deviceAt(i);
    return nullptr;
}

bool KxDeviceManager::listed(const KxWinDevice* device) const
{
    return device && mDevices.contains(device);
}

bool KxDeviceManager::isCurrentDevice(const KxWinDevice* device) const
{
    return device && device == mCurrent;
}

// Broadcasts name the device by the device-node field of their record, whatever its type.
LRESULT KxDeviceManager::onDeviceChange(WPARAM event, LPARAM record, bool& deny)
{
    deny = false;
    if (event == DBT_DEVNODES_CHANGED) {
        scan(0, true);
        return 0;
    }
    if (!record)
        return 0;
    uint32_t devInst = 0;
    std::memcpy(&devInst, reinterpret_cast<const uint8_t*>(record) + 12, sizeof(devInst));
    switch (event) {
    case DBT_DEVICEARRIVAL:
        scanDevInst(devInst);
        break;
    case DBT_DEVICEQUERYREMOVE:
        deny = !mayRemove(devInst);
        break;
    case DBT_DEVICEREMOVECOMPLETE:
        removeByDevInst(devInst);
        break;
    default:
        break;
    }
    return deny ? BROADCAST_QUERY_DENY : 0;
}

// The devices' messages were posted by their notify threads; a device may have left the list
// since, and is then not touched.
LRESULT CALLBACK KxDeviceManager::windowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam)
{
    auto* manager = reinterpret_cast<KxDeviceManager*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (manager) {
        auto* device = reinterpret_cast<KxWinDevice*>(lParam);
        bool deny = false;
        if (message == WM_DEVICECHANGE) {
            LRESULT answer = manager->onDeviceChange(wParam, lParam, deny);
            if (deny)
                return answer;
        } else if (message == WM_KX_RESET_DEVICE && manager->listed(device)) {
            manager->resetDevice(device);
        } else if (message == WM_KX_RATE_CHANGED && manager->listed(device)) {
            manager->onRateChanged(device, static_cast<uint32_t>(wParam));
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

uint32_t KxDeviceManager::performanceMode()
{
    uint32_t mode = 0;
    if (mCurrent) {
        mode = mCurrent->getPerformanceMode();
    } else {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD type = REG_NONE, value = 0, size = sizeof(value);
            if (RegQueryValueExA(key, "PerformanceMode", nullptr, &type,
                                 reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                type == REG_DWORD && size == sizeof(value))
                mode = value;
            RegCloseKey(key);
        }
    }
    return mode >= 1 && mode <= 6 ? mode : kFallbackMode;
}

void KxDeviceManager::setPerformanceMode(uint32_t mode)
{
    if (mCurrent) {
        mCurrent->setPerformanceMode(mode);
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD value = mode;
    RegSetValueExA(key, "PerformanceMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof(value));
    RegCloseKey(key);
}
