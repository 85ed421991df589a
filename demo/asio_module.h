// The ASIO driver as a host reaches it: its library loaded by path, the class factory taken from
// the library's export, and a driver object made through the factory.
#pragma once

#include "asio/driver/asio_interface.h"

#include <string>

namespace kzx8demo {

// {9F6B05A7-C551-41C8-BE8F-8A51F194A401}, as the registration writes it for hosts.
inline constexpr GUID kAsioDriverClass = {
    0x9F6B05A7, 0xC551, 0x41C8, {0xBE, 0x8F, 0x8A, 0x51, 0xF1, 0x94, 0xA4, 0x01}};

class AsioModule {
public:
    // Loads the library from the folder of the machine's modules.
    AsioModule();
    ~AsioModule();
    AsioModule(const AsioModule&) = delete;
    AsioModule& operator=(const AsioModule&) = delete;

    bool loaded() const { return mLibrary != nullptr; }
    const std::string& error() const { return mError; }
    // A new driver object with one reference, or null.
    IASIO* create();

private:
    void callEntry(DWORD reason);

    void* mLibrary = nullptr;
    std::string mError;
};

} // namespace kzx8demo
