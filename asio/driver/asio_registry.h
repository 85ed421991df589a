// A key under HKEY_LOCAL_MACHINE where the ASIO driver keeps its settings.
#pragma once

#include "asio/driver/kx_string.h"

#include <cstdint>
#include <memory>

// No handle stays open between calls, so one object may be used from any thread. Numbers are
// REG_DWORD values; texts are REG_BINARY values holding the characters and their NUL.
class AsioRegistry {
public:
    explicit AsioRegistry(const char* path) : mPath(path) {}
    virtual ~AsioRegistry() = default;

    std::unique_ptr<AsioRegistry> subkey(const char* name) const;

    // Creates the key and its missing parents when it cannot be opened.
    bool setNumber(const char* name, uint32_t value) const;
    // `value` is `fallback` unless a REG_DWORD of 4 bytes was read.
    bool getNumber(const char* name, int32_t& value, int32_t fallback) const;
    bool setString(const char* name, const KxString& value) const;
    // `value` changes only when a REG_BINARY of at most 2048 bytes was read; an empty path gives
    // it `fallback`.
    bool getString(const char* name, KxString& value, const char* fallback) const;

    // Opens or creates `path` itself, independent of any object's key.
    static bool createKey(const char* path);

    const KxString& path() const { return mPath; }

private:
    static constexpr uint32_t kLongestText = 2048;

    KxString mPath;
};
