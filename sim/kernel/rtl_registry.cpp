// The run-time library's registry routines: the query table, writing and deleting a value.
#include "registry.h"

#include <cstring>

using namespace kxsim::detail;

namespace {

std::string absolute(ULONG relativeTo, PCWSTR path)
{
    std::string prefix;
    // The option bits are masked off so that the base alone selects the prefix.
    switch (relativeTo & ~(RTL_REGISTRY_OPTIONAL | RTL_REGISTRY_HANDLE)) {
    case RTL_REGISTRY_SERVICES:
        prefix = "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\";
        break;
    case RTL_REGISTRY_CONTROL:
        prefix = "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Control\\";
        break;
    // With no prefix the path is taken as it stands and has to start at \REGISTRY itself to be
    // found.
    default:
        break;
    }
    // For the services base, "drv\Parameters" ends up below ...\Services\. An empty path leaves a
    // trailing backslash, which splitPath ignores.
    return prefix + narrow(path);
}

RegistryKey* keyFor(ULONG relativeTo, PCWSTR path)
{
    return Machine::get().registry->find(absolute(relativeTo, path));
}

// A direct entry: numbers of up to four bytes are copied as they are; strings go into the
// UNICODE_STRING at EntryContext (allocated when its buffer is null); anything else into a
// buffer whose size, as a negative number, is the first LONG there.
NTSTATUS storeDirect(ULONG type, const void* data, ULONG length, PVOID entryContext)
{
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        auto* string = static_cast<PUNICODE_STRING>(entryContext);
        if (!string->Buffer) {
            // The caller owns this buffer afterwards and has to free it. The allocation counts in
            // the pool's numbering, so a test can make it fail.
            string->Buffer = static_cast<PWSTR>(ExAllocatePool(PagedPool, length));
            if (!string->Buffer)
                return STATUS_NO_MEMORY;
            string->MaximumLength = USHORT(length);
        } else if (length > string->MaximumLength) {
            return STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(string->Buffer, data, length);
        // Length leaves out the last two bytes, the terminating null: "abc" is stored as 8 bytes
        // and gives Length 6. The test keeps empty data from wrapping below zero.
        string->Length = USHORT(length >= 2 ? length - 2 : 0);
        return STATUS_SUCCESS;
    }
    // The length decides here, not the type. Two bytes of REG_BINARY write two bytes, and the rest
    // of the caller's variable keeps its old content.
    if (length <= sizeof(ULONG)) {
        std::memcpy(entryContext, data, length);
        return STATUS_SUCCESS;
    }
    auto* header = static_cast<LONG*>(entryContext);
    // The room needed includes the two LONGs in front of the data: 16 bytes of data need a first
    // LONG of -24 or lower.
    if (header[0] >= 0 || ULONG(-header[0]) < length + 2 * sizeof(ULONG))
        return STATUS_BUFFER_TOO_SMALL;
    // This overwrites the negative size, so the caller must set it again before using the buffer
    // for another query.
    header[0] = LONG(length);
    header[1] = LONG(type);
    std::memcpy(header + 2, data, length);
    return STATUS_SUCCESS;
}

ULONG defaultLength(const RTL_QUERY_REGISTRY_TABLE& entry)
{
    // An explicit length wins. Otherwise it is worked out from the type: the string "abc" gives (3
    // + 1) * 2 = 8 with its null, a REG_DWORD gives 4, and other types give 0.
    if (entry.DefaultLength || !entry.DefaultData)
        return entry.DefaultLength;
    if (entry.DefaultType == REG_SZ || entry.DefaultType == REG_EXPAND_SZ)
        return ULONG(
            (std::char_traits<char16_t>::length(static_cast<const char16_t*>(entry.DefaultData)) +
             1) *
            2);
    return entry.DefaultType == REG_DWORD ? 4 : 0;
}

// The expected type of a checked entry sits in the top byte of DefaultType (also accepted in
// the top byte of Flags).
ULONG expectedType(const RTL_QUERY_REGISTRY_TABLE& entry)
{
    // The shift is 24, so a DefaultType of 0x04000000 yields 4, REG_DWORD. A top byte of 0 there
    // means the type is looked for in Flags.
    ULONG inType = entry.DefaultType >> RTL_QUERY_REGISTRY_TYPECHECK_SHIFT;
    return inType ? inType : entry.Flags >> RTL_QUERY_REGISTRY_TYPECHECK_SHIFT;
}

NTSTATUS deliver(const RTL_QUERY_REGISTRY_TABLE& entry, ULONG type, const void* data, ULONG length,
                 PVOID context)
{
    // Direct entries are stored without calling QueryRoutine, which may then be null.
    if (entry.Flags & RTL_QUERY_REGISTRY_DIRECT)
        return storeDirect(type, data, length, entry.EntryContext);
    // The routine takes a writable string, so it gets a copy that lasts for the call; the caller's
    // table stays unchanged.
    std::u16string name = entry.Name ? std::u16string(reinterpret_cast<const char16_t*>(entry.Name))
                                     : std::u16string();
    return entry.QueryRoutine(reinterpret_cast<PWSTR>(name.data()), type, const_cast<void*>(data),
                              length, context, entry.EntryContext);
}

NTSTATUS queryEntry(RegistryKey* key, const RTL_QUERY_REGISTRY_TABLE& entry, PVOID context)
{
    // An entry without a name delivers the values of the key one after another, and the first
    // failing status ends the query.
    if (!entry.Name) {
        for (auto& [name, value] : key->values) {
            NTSTATUS status = deliver(entry, value.second.type, value.second.data.data(),
                                      ULONG(value.second.data.size()), context);
            if (!NT_SUCCESS(status))
                return status;
        }
        return STATUS_SUCCESS;
    }
    auto found = key->values.find(lower(narrow(entry.Name)));
    if (found == key->values.end()) {
        // Checked before the default, so a required value that is missing fails even when the
        // entry has a default.
        if (entry.Flags & RTL_QUERY_REGISTRY_REQUIRED)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        // Without a default a missing value still counts as success; nothing is delivered, and the
        // caller's variable keeps what it held.
        if (entry.DefaultType == REG_NONE || !entry.DefaultData)
            return STATUS_SUCCESS;
        // The mask removes the expected type from the top byte: 0x04000004 becomes 4. A default
        // does not go through the type check below.
        return deliver(entry, entry.DefaultType & 0xFFFFFF, entry.DefaultData, defaultLength(entry),
                       context);
    }
    const auto& value = found->second.second;
    // Checked before delivery, so data of the wrong type does not reach the caller's buffer.
    if ((entry.Flags & RTL_QUERY_REGISTRY_TYPECHECK) && value.type != expectedType(entry))
        return STATUS_OBJECT_TYPE_MISMATCH;
    return deliver(entry, value.type, value.data.data(), ULONG(value.data.size()), context);
}

} // namespace

extern "C" {

NTSTATUS NTAPI RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path,
                                      PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context, PVOID)
{
    Machine::get().yield();
    requireIrqlAtMost(PASSIVE_LEVEL, "RtlQueryRegistryValues");
    RegistryKey* top = keyFor(RelativeTo, Path);
    if (!top)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    RegistryKey* key = top;
    // The table ends at the first entry with neither a routine nor a name, so a direct entry needs
    // a name to be seen.
    for (auto* entry = QueryTable; entry->QueryRoutine || entry->Name; ++entry) {
        // Goes back to the key the call named, undoing an earlier subkey entry.
        if (entry->Flags & RTL_QUERY_REGISTRY_TOPKEY)
            key = top;
        if (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) {
            // The search starts at top, not at the current key, so subkey entries do not nest. The
            // name is looked up as a single key name, not as a path.
            auto found = top->subkeys.find(lower(narrow(entry->Name)));
            if (found == top->subkeys.end())
                return STATUS_OBJECT_NAME_NOT_FOUND;
            key = found->second.get();
            // A subkey entry delivers nothing itself; it sets the key that the following entries
            // read.
            continue;
        }
        NTSTATUS status = queryEntry(key, *entry, Context);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName,
                                     ULONG ValueType, PVOID ValueData, ULONG ValueLength)
{
    Machine::get().yield();
    requireIrqlAtMost(PASSIVE_LEVEL, "RtlWriteRegistryValue");
    // The key itself is created when missing; its parent must exist.
    RegistryKey* key = keyFor(RelativeTo, Path);
    if (!key) {
        RegistryStore& store = *Machine::get().registry;
        std::string path = absolute(RelativeTo, Path);
        // Cuts the last part off: writing to ...\Services\drv\Parameters needs ...\Services\drv.
        // With the parent present, create then adds a single key.
        if (!store.find(path.substr(0, path.rfind('\\'))))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        key = store.create(path);
    }
    auto* bytes = static_cast<const uint8_t*>(ValueData);
    std::string name = narrow(ValueName);
    // The data is copied, so the caller may reuse its buffer. An existing value of that name in
    // any case is replaced, including its type and spelling.
    key->values[lower(name)] = {name,
                                {ValueType, std::vector<uint8_t>(bytes, bytes + ValueLength)}};
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlDeleteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName)
{
    Machine::get().yield();
    requireIrqlAtMost(PASSIVE_LEVEL, "RtlDeleteRegistryValue");
    RegistryKey* key = keyFor(RelativeTo, Path);
    if (!key)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // erase returns how many entries it removed, so 0 means there was no such value. The status is
    // the same as for a missing key, and the caller cannot tell the two apart.
    return key->values.erase(lower(narrow(ValueName))) ? STATUS_SUCCESS
                                                       : STATUS_OBJECT_NAME_NOT_FOUND;
}

} // extern "C"
