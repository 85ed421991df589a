#include "shared/kernel/ke_registry.h"

#include "shared/kernel/ke_unicode_string.h"

namespace {
// Room for the service key's deepest subkeys.
constexpr ULONG kKeyPathCharacters = 512;

NTSTATUS queryDword(const KeUnicodeString& path, PCWSTR valueName, LONG defaultValue, LONG* value)
{
    // A path that did not fit is refused as a whole and leaves the string empty. One that fills
    // the buffer exactly has no terminating zero, and the query reads the path up to one.
    if (path.length() == 0 || path.length() + sizeof(WCHAR) > path.maximumLength())
        return STATUS_OBJECT_NAME_INVALID;
    RTL_QUERY_REGISTRY_TABLE table[2] = {};
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK;
    table[0].Name = valueName;
    table[0].EntryContext = value;
    table[0].DefaultType = (REG_DWORD << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT) | REG_DWORD;
    table[0].DefaultData = &defaultValue;
    table[0].DefaultLength = sizeof(defaultValue);
    return RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL, path.buffer(),
                                  table, nullptr, nullptr);
}
} // namespace

LONG registryGetLong(PCWSTR keyPath, PCWSTR valueName, LONG defaultValue)
{
    KeUnicodeString path(kKeyPathCharacters);
    path.assign(keyPath);
    LONG value = defaultValue;
    if (!NT_SUCCESS(queryDword(path, valueName, defaultValue, &value))) {
        DbgPrint("WARNING registryGetLong failed %ws %ws default:%d\n", keyPath, valueName,
                 defaultValue);
        return defaultValue;
    }
    return value;
}

NTSTATUS registrySetLong(PCWSTR keyPath, PCWSTR valueName, LONG value)
{
    NTSTATUS status = RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, keyPath, valueName, REG_DWORD,
                                            &value, sizeof(value));
    if (!NT_SUCCESS(status)) {
        DbgPrint("WARNING registrySetLong failed %ws %ws value:%d error:%08X\n", keyPath, valueName,
                 value, status);
        return status;
    }
    return STATUS_SUCCESS;
}
