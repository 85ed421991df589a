// The registry services: key handles, values and the run-time library's query table.
#include "registry.h"

#include <cstring>

using namespace kxsim::detail;

namespace {

// What a key handle refers to. Each open makes its own KeyObject, and several can point at one
// RegistryKey, which they do not own.
struct KeyObject {
    RegistryKey* key;
};

// Climbs to the root and builds the path on the way back: key B below root key A gives \A\B.
std::string keyPath(const RegistryKey* key)
{
    return key->parent ? keyPath(key->parent) + "\\" + key->name : "\\" + key->name;
}

// Returns the key behind a handle, or null with the reason in status. A handle may outlast its
// key, so the deleted flag is checked on each use.
RegistryKey* keyOf(HANDLE handle, NTSTATUS& status)
{
    Machine& machine = Machine::get();
    auto& table = machine.kernelHandles;
    auto found = table.find(uintptr_t(handle));
    // The type must be checked before the cast below, since the table also records a type for each
    // handle and the object pointer itself has none.
    if (found == table.end() || found->second.type != ObType::Key) {
        status = STATUS_INVALID_HANDLE;
        return nullptr;
    }
    RegistryKey* key = static_cast<KeyObject*>(found->second.object)->key;
    status = key->deleted ? STATUS_KEY_DELETED : STATUS_SUCCESS;
    return key->deleted ? nullptr : key;
}

// Without a root directory the name is taken as a whole path. Otherwise it is joined to the root
// key's path: name B under a handle to \A gives \A\B. If the root handle is bad, the status says
// so and path is not to be used.
NTSTATUS fullPath(POBJECT_ATTRIBUTES attributes, std::string& path)
{
    path = narrow(attributes->ObjectName);
    if (!attributes->RootDirectory)
        return STATUS_SUCCESS;
    NTSTATUS status;
    RegistryKey* root = keyOf(attributes->RootDirectory, status);
    if (root)
        path = keyPath(root) + "\\" + path;
    return status;
}

// Wraps the key in a counted object and enters it in the kernel handle table. The callback frees
// only the wrapper, not the registry key.
HANDLE openHandle(RegistryKey* key, ACCESS_MASK access)
{
    Machine& machine = Machine::get();
    auto* object = new KeyObject{key};
    machine.obCreate(object, ObType::Key, [object] { delete object; });
    HANDLE handle = machine.handleCreate(machine.kernelHandles, object, ObType::Key, access);
    // Drops the reference from creation once the handle exists, so that from now on the handle
    // keeps the object alive.
    dereference(object, "ZwOpenKey");
    return handle;
}

// Values are filed under their lower-case name, which makes the lookup ignore case; the pair's
// first member keeps the name as it was written. The pointer leads into the key's own table, so
// use it before the next switch point.
const std::pair<std::string, kxsim::RegistryValue>* findValue(RegistryKey* key,
                                                              PUNICODE_STRING name)
{
    auto found = key->values.find(lower(narrow(name)));
    return found == key->values.end() ? nullptr : &found->second;
}

// The common start of the registry calls. The yield comes before handles and paths are looked up,
// so the call sees whatever other threads did to the registry meanwhile.
void setupCall(const char* what)
{
    Machine::get().yield();
    requireIrqlAtMost(PASSIVE_LEVEL, what);
}

} // namespace

extern "C" {

// Opens existing keys only. *KeyHandle is written on success alone.
NTSTATUS NTAPI ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                         POBJECT_ATTRIBUTES ObjectAttributes)
{
    setupCall("ZwOpenKey");
    std::string path;
    NTSTATUS status = fullPath(ObjectAttributes, path);
    if (!NT_SUCCESS(status))
        return status;
    RegistryKey* key = Machine::get().registry->find(path);
    if (!key)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *KeyHandle = openHandle(key, DesiredAccess);
    return STATUS_SUCCESS;
}

// Opens the key or creates it, but creates just the last part of the path: for \A\B\C, the key
// \A\B must exist already.
NTSTATUS NTAPI ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                           POBJECT_ATTRIBUTES ObjectAttributes, ULONG, PUNICODE_STRING, ULONG,
                           PULONG Disposition)
{
    setupCall("ZwCreateKey");
    std::string path;
    NTSTATUS status = fullPath(ObjectAttributes, path);
    if (!NT_SUCCESS(status))
        return status;
    RegistryStore& store = *Machine::get().registry;
    RegistryKey* key = store.find(path);
    // Written before the checks below, so it has a meaning only if the call succeeds.
    if (Disposition)
        *Disposition = key ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    if (!key) {
        // A path with a single part names a root, which has no parent to be created under.
        auto parts = splitPath(path);
        if (parts.size() < 2)
            return STATUS_OBJECT_NAME_INVALID;
        // Cuts off the last part: \A\B\C becomes \A\B.
        std::string parent = path.substr(0, path.rfind('\\'));
        if (!store.find(parent))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        key = store.create(path);
    }
    *KeyHandle = openHandle(key, DesiredAccess);
    return STATUS_SUCCESS;
}

// The store decides whether the key may go, and its refusal is reported as STATUS_CANNOT_DELETE.
// The handle itself is not closed here.
NTSTATUS NTAPI ZwDeleteKey(HANDLE KeyHandle)
{
    setupCall("ZwDeleteKey");
    NTSTATUS status;
    RegistryKey* key = keyOf(KeyHandle, status);
    if (!key)
        return status;
    return Machine::get().registry->remove(key) ? STATUS_SUCCESS : STATUS_CANNOT_DELETE;
}

// Index is a position among the subkeys at the time of the call, not a lasting id, so it may mean
// another key once subkeys are added or removed.
NTSTATUS NTAPI ZwEnumerateKey(HANDLE KeyHandle, ULONG Index,
                              KEY_INFORMATION_CLASS KeyInformationClass, PVOID KeyInformation,
                              ULONG Length, PULONG ResultLength)
{
    setupCall("ZwEnumerateKey");
    NTSTATUS status;
    RegistryKey* key = keyOf(KeyHandle, status);
    if (!key)
        return status;
    if (KeyInformationClass != KeyBasicInformation)
        return STATUS_INVALID_INFO_CLASS;
    if (Index >= key->subkeys.size())
        return STATUS_NO_MORE_ENTRIES;
    auto entry = key->subkeys.begin();
    std::advance(entry, Index);
    std::u16string name = wide(entry->second->name);
    ULONG fixed = offsetof(KEY_BASIC_INFORMATION, Name);
    ULONG needed = fixed + ULONG(name.size() * 2);
    *ResultLength = needed;
    // The size is reported first, then checked in two steps. A five-letter name needs 16 + 10 = 26
    // bytes: with 10 nothing is written to the buffer, with 20 only the fixed fields are, and with
    // 26 the name follows.
    if (Length < fixed)
        return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_BASIC_INFORMATION>(KeyInformation);
    info->LastWriteTime.QuadPart = 0;
    info->TitleIndex = 0;
    info->NameLength = ULONG(name.size() * 2);
    if (Length < needed)
        return STATUS_BUFFER_OVERFLOW;
    // The name gets no terminator; readers must go by NameLength.
    std::memcpy(info->Name, name.data(), name.size() * 2);
    return STATUS_SUCCESS;
}

// Replaces the whole entry: type, data and the spelling of the name. The data is copied, so the
// caller may reuse its buffer afterwards.
NTSTATUS NTAPI ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type,
                             PVOID Data, ULONG DataSize)
{
    setupCall("ZwSetValueKey");
    NTSTATUS status;
    RegistryKey* key = keyOf(KeyHandle, status);
    if (!key)
        return status;
    auto* bytes = static_cast<const uint8_t*>(Data);
    std::string name = narrow(ValueName);
    key->values[lower(name)] = {name, {Type, std::vector<uint8_t>(bytes, bytes + DataSize)}};
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName)
{
    setupCall("ZwDeleteValueKey");
    NTSTATUS status;
    RegistryKey* key = keyOf(KeyHandle, status);
    if (!key)
        return status;
    // erase() returns how many entries went, so 0 means there was no such value.
    return key->values.erase(lower(narrow(ValueName))) ? STATUS_SUCCESS
                                                       : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Reports type, data or name in one of three layouts. *ResultLength is set before the size checks,
// so a caller can ask with Length 0, get the needed size and call again.
NTSTATUS NTAPI ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                               KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                               PVOID KeyValueInformation, ULONG Length, PULONG ResultLength)
{
    setupCall("ZwQueryValueKey");
    NTSTATUS status;
    RegistryKey* key = keyOf(KeyHandle, status);
    if (!key)
        return status;
    auto* value = findValue(key, ValueName);
    if (!value)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // A reference into the key's table. It stays good because no switch point lies between the
    // lookup and the copies below.
    const auto& data = value->second.data;
    std::u16string name = wide(value->first);
    auto* out = static_cast<uint8_t*>(KeyValueInformation);
    ULONG fixed, needed;
    switch (KeyValueInformationClass) {
    case KeyValuePartialInformation: {
        fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        // The value's name is not part of this layout. Four bytes of data need 12 + 4 = 16 bytes.
        needed = fixed + ULONG(data.size());
        *ResultLength = needed;
        if (Length < fixed)
            return STATUS_BUFFER_TOO_SMALL;
        auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(out);
        *info = KEY_VALUE_PARTIAL_INFORMATION{0, value->second.type, ULONG(data.size()), {}};
        if (Length < needed)
            return STATUS_BUFFER_OVERFLOW;
        std::memcpy(info->Data, data.data(), data.size());
        return STATUS_SUCCESS;
    }
    case KeyValueFullInformation: {
        fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        // Rounds the data's start up to a multiple of 8, counted from the start of the buffer. A
        // three-letter name gives (20 + 6 + 7) & ~7 = 32; with 4 bytes of data, 36 bytes are
        // needed.
        ULONG dataOffset = (fixed + ULONG(name.size() * 2) + 7) & ~7u;
        needed = dataOffset + ULONG(data.size());
        *ResultLength = needed;
        if (Length < fixed)
            return STATUS_BUFFER_TOO_SMALL;
        auto* info = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(out);
        *info = KEY_VALUE_FULL_INFORMATION{
            0, value->second.type, dataOffset, ULONG(data.size()), ULONG(name.size() * 2), {}};
        if (Length < needed)
            return STATUS_BUFFER_OVERFLOW;
        std::memcpy(info->Name, name.data(), name.size() * 2);
        std::memcpy(out + dataOffset, data.data(), data.size());
        return STATUS_SUCCESS;
    }
    case KeyValueBasicInformation: {
        fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        // Only type and name are given here, so the size does not depend on the data.
        needed = fixed + ULONG(name.size() * 2);
        *ResultLength = needed;
        if (Length < fixed)
            return STATUS_BUFFER_TOO_SMALL;
        auto* info = reinterpret_cast<PKEY_VALUE_BASIC_INFORMATION>(out);
        *info = KEY_VALUE_BASIC_INFORMATION{0, value->second.type, ULONG(name.size() * 2), {}};
        if (Length < needed)
            return STATUS_BUFFER_OVERFLOW;
        std::memcpy(info->Name, name.data(), name.size() * 2);
        return STATUS_SUCCESS;
    }
    }
    // Other classes end here with *ResultLength untouched. The value is looked up first, so a
    // missing value is reported as such even for these classes.
    return STATUS_INVALID_INFO_CLASS;
}

} // extern "C"
