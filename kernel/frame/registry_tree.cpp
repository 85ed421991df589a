// Deletion of a registry key with everything below it.
#include "kernel/frame/driver_entry.h"
#include "shared/kernel/ke_alloc.h"

namespace {

constexpr ULONG kRegistryPathChars = kRegistryPathBytes / sizeof(WCHAR);

ULONG wideLength(PCWSTR text)
{
    ULONG n = 0;
    while (text[n])
        ++n;
    return n;
}

HANDLE openKey(PCWSTR keyPath)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, keyPath);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes)))
        return nullptr;
    return key;
}

// The basic information of subkey `index` into the zero-filled buffer; false when the
// enumeration fails or its answer does not fit.
bool enumerateSubkey(HANDLE key, ULONG index, UCHAR (&buffer)[kKeyInfoBytes])
{
    for (UCHAR& b : buffer)
        b = 0;
    ULONG returned = 0;
    NTSTATUS status =
        ZwEnumerateKey(key, index, KeyBasicInformation, buffer, kKeyInfoBytes, &returned);
    return NT_SUCCESS(status) && returned < kKeyInfoBytes;
}

} // namespace

void deleteKeyTree(PCWSTR keyPath)
{
    HANDLE key = openKey(keyPath);
    if (!key)
        return;
    deleteSubkeys(key, keyPath);
    ZwDeleteKey(key);
    ZwClose(key);
}

// Counted first and deleted from the last index down, so that no deletion moves a subkey that
// is still to come.
void deleteSubkeys(HANDLE key, PCWSTR keyPath)
{
    UCHAR buffer[kKeyInfoBytes];
    ULONG count = 0;
    while (enumerateSubkey(key, count, buffer))
        ++count;
    for (ULONG index = count; index-- > 0;) {
        if (!enumerateSubkey(key, index, buffer))
            continue;
        auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
        deleteSubkeyByName(keyPath, info->Name, info->NameLength);
    }
}

// The path is built in pool rather than on the stack: the deletion recurses once per level.
void deleteSubkeyByName(PCWSTR parentPath, PCWSTR name, ULONG nameBytes)
{
    ULONG parentChars = wideLength(parentPath);
    ULONG nameChars = nameBytes / sizeof(WCHAR);
    if (parentChars + 1 + nameChars + 1 > kRegistryPathChars)
        return;
    auto* path = static_cast<WCHAR*>(kxAlloc(kRegistryPathBytes));
    if (!path)
        return;
    ULONG at = 0;
    for (ULONG i = 0; i < parentChars; ++i)
        path[at++] = parentPath[i];
    path[at++] = L'\\';
    for (ULONG i = 0; i < nameChars; ++i)
        path[at++] = name[i];
    path[at] = 0;
    deleteKeyTree(path);
    kxFree(path, kRegistryPathBytes);
}
