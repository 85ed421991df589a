// The wire between the Windows test host, which runs the ASIO driver's library under Wine, and the
// native server, which owns a simulated machine with the kernel driver. Each call the library
// makes to the device services goes over as one request: a 32-bit operation, a 32-bit payload
// size, the payload; the answer is a 32-bit size and its payload. Both ends are x86-64 and
// little-endian, and both see the device-installation records with the same layout.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

static_assert(sizeof(void*) == 8, "both ends of the bridge are 64-bit");
static_assert(sizeof(GUID) == 16);
static_assert(sizeof(SP_DEVINFO_DATA) == 32 && offsetof(SP_DEVINFO_DATA, DevInst) == 20);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32 &&
              offsetof(SP_DEVICE_INTERFACE_DATA, Flags) == 20 &&
              offsetof(SP_DEVICE_INTERFACE_DATA, Reserved) == 24);

namespace bridge {

enum class Op : uint32_t {
    ClassDevs = 1,   // GUID, flags -> set, error
    DestroySet,      // set -> ok
    EnumInterface,   // set, has device, SP_DEVINFO_DATA, GUID, index -> ok, error, interface
    InterfaceDetail, // set, interface, detail size -> ok, error, needed, device, path
    OpenDeviceInfo,  // set, instance id -> ok, error, SP_DEVINFO_DATA
    CreateFile,      // path -> handle, error
    IoControl,       // handle, code, input, output -> ok, error, returned, output
    CloseHandle,     // handle -> ok
    DeviceId,        // device instance, buffer size -> result, id
    Parent,          // device instance -> result, parent
    ReadView,        // address, size -> the bytes of a mapped view
    ClientBlock,     // handle, the bytes of a client block to attach -> ok
    Finish,          // -> the server's report lines
};

inline const char* opName(Op op)
{
    constexpr const char* kNames[] = {"?",
                                      "SetupDiGetClassDevsA",
                                      "SetupDiDestroyDeviceInfoList",
                                      "SetupDiEnumDeviceInterfaces",
                                      "SetupDiGetDeviceInterfaceDetailA",
                                      "SetupDiOpenDeviceInfoA",
                                      "CreateFileA",
                                      "DeviceIoControl",
                                      "CloseHandle",
                                      "CM_Get_Device_IDA",
                                      "CM_Get_Parent",
                                      "view read",
                                      "client block",
                                      "finish"};
    auto index = static_cast<uint32_t>(op);
    return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : kNames[0];
}

// Whole records and counted byte strings, appended and taken in order. A read past the end
// leaves `ok` false and answers zeros, so a short message cannot be taken for a good one.
class Message {
public:
    Message() = default;
    explicit Message(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}

    template <typename T>
    Message& put(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        mBytes.insert(mBytes.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    Message& putBytes(const void* data, uint32_t size)
    {
        put(size);
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (size)
            mBytes.insert(mBytes.end(), bytes, bytes + size);
        return *this;
    }
    Message& putText(const std::string& text)
    {
        return putBytes(text.data(), static_cast<uint32_t>(text.size()));
    }

    template <typename T>
    T get()
    {
        T value{};
        if (!take(&value, sizeof(T)))
            return T{};
        return value;
    }
    std::vector<uint8_t> getBytes()
    {
        uint32_t size = get<uint32_t>();
        std::vector<uint8_t> bytes(size);
        if (size && !take(bytes.data(), size))
            bytes.clear();
        return bytes;
    }
    std::string getText()
    {
        std::vector<uint8_t> bytes = getBytes();
        return std::string(bytes.begin(), bytes.end());
    }

    bool ok() const { return mOk; }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    bool take(void* destination, size_t size)
    {
        if (!mOk || mBytes.size() - mAt < size) {
            mOk = false;
            return false;
        }
        std::memcpy(destination, mBytes.data() + mAt, size);
        mAt += size;
        return true;
    }

    std::vector<uint8_t> mBytes;
    size_t mAt = 0;
    bool mOk = true;
};

// No message is larger than a device description and a little more.
inline constexpr uint32_t kMaxMessageBytes = 1u << 20;

} // namespace bridge
