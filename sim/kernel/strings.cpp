// Counted strings of the run-time library.
#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace kxsim::detail;

namespace {

// Counts characters, not bytes, without the terminator; a null pointer counts as empty.
size_t wideLength(PCWSTR text)
{
    size_t length = 0;
    while (text && text[length])
        ++length;
    return length;
}

// Appends all or nothing: if the bytes do not fit, the destination stays unchanged. The terminator
// is optional. With MaximumLength 10 and Length 4, six more bytes fit exactly and no terminator is
// written; with MaximumLength 12 there is room for it.
NTSTATUS append(PUNICODE_STRING destination, PCWSTR source, size_t bytes)
{
    if (destination->Length + bytes > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    // memmove also copes with a source that overlaps the destination, such as a string appended to
    // itself.
    std::memmove(reinterpret_cast<char*>(destination->Buffer) + destination->Length, source, bytes);
    destination->Length = USHORT(destination->Length + bytes);
    if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[destination->Length / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

// Folds a to z only, so accented letters still differ by case in a comparison that ignores case.
WCHAR fold(WCHAR c)
{
    return c >= 'a' && c <= 'z' ? WCHAR(c - 'a' + 'A') : c;
}

} // namespace

extern "C" {

// Copies no text: the string points at the caller's characters, which must outlive it. Lengths are
// in bytes, so three characters give Length 6 and MaximumLength 8. A null source gives a null
// Buffer and two zeros.
VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString)
{
    size_t bytes = wideLength(SourceString) * sizeof(WCHAR);
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    DestinationString->Length = USHORT(bytes);
    DestinationString->MaximumLength = SourceString ? USHORT(bytes + sizeof(WCHAR)) : 0;
}

// Works like the wide form with one byte per character: three characters give Length 3 and
// MaximumLength 4.
VOID NTAPI RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString)
{
    size_t bytes = SourceString ? std::strlen(SourceString) : 0;
    DestinationString->Buffer = const_cast<PCHAR>(SourceString);
    DestinationString->Length = USHORT(bytes);
    DestinationString->MaximumLength = SourceString ? USHORT(bytes + 1) : 0;
}

NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source)
{
    Machine::get().yield();
    // The source is measured after the switch point, so a change another thread makes to it during
    // the yield is taken into account.
    return append(Destination, Source, wideLength(Source) * sizeof(WCHAR));
}

NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source)
{
    Machine::get().yield();
    // Goes by the source's Length, so its buffer needs no terminator.
    return append(Destination, Source->Buffer, Source->Length);
}

// The first differing character decides by its code; if one string is the start of the other, the
// shorter sorts first. "AB" against "ABC" gives 2 - 3 = -1. There is no switch point here.
LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                                   BOOLEAN CaseInSensitive)
{
    size_t n1 = String1->Length / 2, n2 = String2->Length / 2;
    for (size_t i = 0; i < n1 && i < n2; ++i) {
        WCHAR a = String1->Buffer[i], b = String2->Buffer[i];
        if (CaseInSensitive) {
            a = fold(a);
            b = fold(b);
        }
        if (a != b)
            return LONG(a) - LONG(b);
    }
    return LONG(n1) - LONG(n2);
}

NTSTATUS NTAPI RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String)
{
    Machine::get().yield();
    if (Base == 0)
        Base = 10;
    if (Base != 2 && Base != 8 && Base != 10 && Base != 16)
        return STATUS_INVALID_PARAMETER;
    // Base 2 needs the most room: 32 digits for a 32-bit value.
    char digits[33];
    int count = 0;
    // Digits come out lowest first and are reversed when copied: 26 in base 16 yields 'A', then
    // '1', and is stored as "1A". The test at the end of the loop makes the value 0 yield one
    // digit.
    do {
        digits[count++] = "0123456789ABCDEF"[Value % Base];
        Value /= Base;
    } while (Value);
    // Only the digits have to fit. For 42, a MaximumLength of 4 is enough, and the string then has
    // no terminator.
    if (size_t(count) * sizeof(WCHAR) > String->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    for (int i = 0; i < count; ++i)
        String->Buffer[i] = WCHAR(digits[count - 1 - i]);
    String->Length = USHORT(count * sizeof(WCHAR));
    if (String->Length + sizeof(WCHAR) <= String->MaximumLength)
        String->Buffer[count] = 0;
    return STATUS_SUCCESS;
}

// The ANSI code page here is Latin-1; other characters become '?'.
NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString,
                                            PCUNICODE_STRING SourceString,
                                            BOOLEAN AllocateDestinationString)
{
    Machine::get().yield();
    size_t count = SourceString->Length / sizeof(WCHAR);
    if (AllocateDestinationString) {
        if (count + 1 > MAXUSHORT)
            return STATUS_INVALID_PARAMETER_2;
        // The new buffer belongs to the caller, who has to free it to the pool.
        DestinationString->Buffer = static_cast<PCHAR>(ExAllocatePool(PagedPool, count + 1));
        if (!DestinationString->Buffer)
            return STATUS_NO_MEMORY;
        DestinationString->MaximumLength = USHORT(count + 1);
    } else if (count >= DestinationString->MaximumLength) {
        // One byte is kept for the terminator: five characters need a MaximumLength of at least 6.
        return STATUS_BUFFER_OVERFLOW;
    }
    for (size_t i = 0; i < count; ++i) {
        WCHAR c = SourceString->Buffer[i];
        DestinationString->Buffer[i] = c <= 0xFF ? char(c) : '?';
    }
    DestinationString->Buffer[count] = 0;
    DestinationString->Length = USHORT(count);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString,
                                            PCANSI_STRING SourceString,
                                            BOOLEAN AllocateDestinationString)
{
    Machine::get().yield();
    size_t bytes = SourceString->Length * sizeof(WCHAR);
    if (AllocateDestinationString) {
        // Lengths are 16-bit byte counts. 32766 characters need 65534 bytes and pass; 32767 need
        // 65536 and are refused.
        if (bytes + sizeof(WCHAR) > MAXUSHORT)
            return STATUS_INVALID_PARAMETER_2;
        DestinationString->Buffer =
            static_cast<PWSTR>(ExAllocatePool(PagedPool, bytes + sizeof(WCHAR)));
        if (!DestinationString->Buffer)
            return STATUS_NO_MEMORY;
        DestinationString->MaximumLength = USHORT(bytes + sizeof(WCHAR));
    } else if (bytes + sizeof(WCHAR) > DestinationString->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    // The cast to unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, where a signed
    // char would give 0xFFE9.
    for (USHORT i = 0; i < SourceString->Length; ++i)
        DestinationString->Buffer[i] = WCHAR(static_cast<unsigned char>(SourceString->Buffer[i]));
    DestinationString->Buffer[SourceString->Length] = 0;
    DestinationString->Length = USHORT(bytes);
    return STATUS_SUCCESS;
}

// Meant for strings whose buffer came from the pool, as RtlAnsiStringToUnicodeString allocates it,
// not for those set up by RtlInitUnicodeString. Clearing the fields makes a second call do
// nothing.
VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString)
{
    if (UnicodeString->Buffer)
        ExFreePool(UnicodeString->Buffer);
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

NTSTATUS NTAPI RtlStringFromGUID(REFGUID Guid, PUNICODE_STRING GuidString)
{
    // The text takes 38 characters, braces and dashes included, plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  Guid->Data1, Guid->Data2, Guid->Data3, Guid->Data4[0], Guid->Data4[1],
                  Guid->Data4[2], Guid->Data4[3], Guid->Data4[4], Guid->Data4[5], Guid->Data4[6],
                  Guid->Data4[7]);
    ANSI_STRING ansi;
    RtlInitAnsiString(&ansi, text);
    // The conversion copies into a pool buffer, so the result does not depend on the local text.
    // The caller frees it with RtlFreeUnicodeString.
    return RtlAnsiStringToUnicodeString(GuidString, &ansi, TRUE);
}

} // extern "C"
