// A client process of the loaded driver with one device model plugged in, for the tests of the
// device controls: property requests, mixer state and notifications as user mode sends them.
#pragma once

#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/control_interface.h"
#include "shared/notifications.h"
#include "shared/property_request.h"
#include "sim/usb/usb_bus.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace controls_test {

inline constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";

// A copy of a model row under another product id, for the products that only differ from a
// model by what the driver knows about them.
inline kxsim::devices::DeviceRow rowAs(const char* model, uint16_t vendor, uint16_t product)
{
    kxsim::devices::DeviceRow row = *kxsim::devices::findDeviceRow(model);
    row.device[8] = static_cast<uint8_t>(vendor);
    row.device[9] = static_cast<uint8_t>(vendor >> 8);
    row.device[10] = static_cast<uint8_t>(product);
    row.device[11] = static_cast<uint8_t>(product >> 8);
    return row;
}

class ControlsClient {
public:
    explicit ControlsClient(uint64_t seed = 31) : world(seed)
    {
        world.registry().createKey(kServiceKey);
        world.registry().createKey(std::string(kServiceKey) + "\\Parameters\\MME");
        driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    }

    ~ControlsClient()
    {
        for (HANDLE handle : handles)
            client.close(handle);
        world.runFor(20);
        if (port && port->connected())
            bus.unplug(*port);
        world.runFor(100);
    }

    using ControlHook = decltype(kxsim::devices::Device::controlHook);

    // The row must outlive the device. The hook answers requests from the first one on.
    kxsim::usb::Port& plug(const kxsim::devices::DeviceRow& row, ControlHook hook = {})
    {
        auto device = std::make_shared<kxsim::devices::Device>(row);
        device->controlHook = std::move(hook);
        return plug(std::move(device));
    }

    // A model of the test's own, which may have been plugged in before and kept its state.
    kxsim::usb::Port& plug(std::shared_ptr<kxsim::devices::Device> device)
    {
        const kxsim::devices::DeviceRow& row = device->row();
        char id[64];
        std::snprintf(id, sizeof(id), "USB\\VID_%02X%02X&PID_%02X%02X", row.device[9],
                      row.device[8], row.device[11], row.device[10]);
        world.pnp().bindDriver(id, driver);
        model = std::move(device);
        world.clearLog();
        port = &bus.plug(model);
        // Some products wait some hundred milliseconds after their configuration.
        world.runUntil([this] { return world.logContains("configureDevice returned"); }, 3000);
        world.runFor(20);
        return *port;
    }

    void unplug()
    {
        for (HANDLE handle : handles)
            client.close(handle);
        handles.clear();
        world.runFor(20);
        bus.unplug(*port);
        port = nullptr;
        world.runFor(100);
    }

    HANDLE open(const std::string& kind)
    {
        std::vector<std::string> paths = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
        if (paths.empty())
            return nullptr;
        HANDLE handle = client.open(paths.front() + kind);
        if (handle)
            handles.push_back(handle);
        return handle;
    }

    void close(HANDLE handle)
    {
        client.close(handle);
        std::erase(handles, handle);
    }

    KxKernelDevice* kernel()
    {
        return KxKernelDevice::fromDeviceObject(world.pnp().top(port->node()));
    }
    KxDevice& device() { return *kernel()->device(); }

    // One property request; the record comes back in `answer`.
    NTSTATUS obx(HANDLE file, uint32_t command, const void* payload, size_t bytes,
                 OBXRequest* answer = nullptr)
    {
        auto* request = static_cast<OBXRequest*>(client.allocate(sizeof(OBXRequest)));
        std::memset(request, 0, sizeof(OBXRequest));
        request->mCommand = command;
        if (payload)
            std::memcpy(request->mPayload, payload, bytes);
        NTSTATUS status = client.deviceIoControl(file, KXIOCTL_OBX_REQUEST, request,
                                                 sizeof(OBXRequest), request, sizeof(OBXRequest));
        if (answer)
            *answer = *request;
        client.release(request);
        return status;
    }

    uint32_t obxValue(HANDLE file, uint32_t command, uint32_t argument = 0)
    {
        OBXRequest answer{};
        obx(file, command, &argument, 4, &answer);
        uint32_t value = 0;
        std::memcpy(&value, answer.mPayload, 4);
        return value;
    }

    KxNotification notification(HANDLE file)
    {
        auto* answer = static_cast<KxNotification*>(client.allocate(sizeof(KxNotification)));
        *answer = {};
        client.deviceIoControl(file, KXIOCTL_GET_NOTIFICATION, nullptr, 0, answer,
                               sizeof(KxNotification));
        KxNotification copy = *answer;
        client.release(answer);
        return copy;
    }

    // A client on "\\IO_ASIO" that attaches to the stream, which starts it.
    HANDLE attachClient()
    {
        HANDLE file = open("\\IO_ASIO");
        if (!file)
            return nullptr;
        auto* block = static_cast<AudioSMClient*>(client.allocate(sizeof(AudioSMClient)));
        block->mTriggerFrames = 256;
        KxStreamAttach request{};
        request.mAttach = 1;
        request.mClientBlock = reinterpret_cast<uint64_t>(block);
        return exchange(file, KXIOCTL_ATTACH_STREAM, request) == STATUS_SUCCESS ? file : nullptr;
    }

    // How far the device's input has reached the kernel's input ring.
    uint32_t inputPosition() { return kernel()->driverSM()->inputRing().loadWritePosition(); }

    template <typename T>
    NTSTATUS exchange(HANDLE file, uint32_t code, T& record)
    {
        auto* copy = static_cast<T*>(client.allocate(sizeof(T)));
        std::memcpy(static_cast<void*>(copy), &record, sizeof(T));
        NTSTATUS status = client.deviceIoControl(file, code, copy, sizeof(T), copy, sizeof(T));
        std::memcpy(static_cast<void*>(&record), copy, sizeof(T));
        client.release(copy);
        return status;
    }

    kxsim::World world;
    kxsim::Driver driver;
    kxsim::usb::Bus bus{world};
    std::shared_ptr<kxsim::devices::Device> model;
    kxsim::usb::Port* port = nullptr;
    kxsim::Process client = world.createProcess("panel");
    std::vector<HANDLE> handles;
};

} // namespace controls_test
