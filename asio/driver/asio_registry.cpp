#include "asio/driver/asio_registry.h"

#include <windows.h>

#include <cstring>

namespace {

// An open key, closed when it goes out of scope.
class OpenKey {
public:
    OpenKey(const char* path, bool create)
    {
        REGSAM access = create ? KEY_READ | KEY_WRITE : KEY_READ;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, &mKey) == ERROR_SUCCESS)
            return;
        mKey = nullptr;
        if (!create)
            return;
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                            nullptr, &mKey, &disposition) != ERROR_SUCCESS)
            mKey = nullptr;
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (mKey)
            RegCloseKey(mKey);
    }

    explicit operator bool() const { return mKey != nullptr; }

    bool write(const char* name, DWORD type, const void* data, DWORD size) const
    {
        return RegSetValueExA(mKey, name, 0, type, static_cast<const BYTE*>(data), size) ==
               ERROR_SUCCESS;
    }

    // The value's type and size, its bytes in `data` when they fit in `size` bytes.
    bool read(const char* name, DWORD& type, void* data, DWORD& size) const
    {
        return RegQueryValueExA(mKey, name, nullptr, &type, static_cast<BYTE*>(data), &size) ==
               ERROR_SUCCESS;
    }

private:
    HKEY mKey = nullptr;
};

} // namespace

std::unique_ptr<AsioRegistry> AsioRegistry::subkey(const char* name) const
{
    KxString path(mPath);
    path.append("\\");
    path.append(name);
    return std::make_unique<AsioRegistry>(path.c_str());
}

bool AsioRegistry::setNumber(const char* name, uint32_t value) const
{
    OpenKey key(mPath.c_str(), true);
    DWORD word = value;
    return key && key.write(name, REG_DWORD, &word, sizeof word);
}

bool AsioRegistry::getNumber(const char* name, int32_t& value, int32_t fallback) const
{
    value = fallback;
    if (mPath.isEmpty())
        return false;
    OpenKey key(mPath.c_str(), false);
    DWORD type = REG_NONE;
    DWORD word = 0;
    DWORD size = sizeof word;
    if (!key || !key.read(name, type, &word, size) || type != REG_DWORD || size != sizeof word)
        return false;
    value = static_cast<int32_t>(word);
    return true;
}

bool AsioRegistry::setString(const char* name, const KxString& value) const
{
    OpenKey key(mPath.c_str(), true);
    return key &&
           key.write(name, REG_BINARY, value.c_str(), static_cast<DWORD>(value.length()) + 1);
}

// A stored text may lack its NUL: it then ends with the value.
bool AsioRegistry::getString(const char* name, KxString& value, const char* fallback) const
{
    if (mPath.isEmpty()) {
        value.assign(fallback);
        return false;
    }
    OpenKey key(mPath.c_str(), false);
    char text[kLongestText + 1] = {};
    DWORD type = REG_NONE;
    DWORD size = kLongestText;
    if (!key || !key.read(name, type, text, size) || type != REG_BINARY || size > kLongestText)
        return false;
    text[size] = '\0';
    value.assign(text);
    return true;
}

bool AsioRegistry::createKey(const char* path)
{
    return static_cast<bool>(OpenKey(path, true));
}
