#include "shared/kernel/ke_ansi_string.h"

#include "shared/kernel/ke_alloc.h"

namespace {
// A counted string's lengths are 16 bits.
constexpr ULONG kLargestBuffer = 0xFFFF;

ULONG wideBytes(PCWSTR text)
{
    ULONG characters = 0;
    while (text[characters] != 0 && characters < kLargestBuffer)
        ++characters;
    return 2 * characters;
}

void setSizes(USHORT* size16, ULONG* size32, ULONG size)
{
    if (size16)
        *size16 = static_cast<USHORT>(size);
    if (size32)
        *size32 = size;
}

bool convert(PCWSTR text, ULONG length, char* buffer, ULONG size)
{
    UNICODE_STRING wide;
    wide.Buffer = const_cast<PWSTR>(text);
    wide.Length = static_cast<USHORT>(length);
    wide.MaximumLength = static_cast<USHORT>(length);
    ANSI_STRING ansi;
    ansi.Buffer = buffer;
    ansi.Length = 0;
    ansi.MaximumLength = static_cast<USHORT>(size);
    return NT_SUCCESS(RtlUnicodeStringToAnsiString(&ansi, &wide, FALSE));
}
} // namespace

char* kxWideToAnsi(PCWSTR text, USHORT* size16, ULONG* size32)
{
    setSizes(size16, size32, 0);
    if (!text)
        return nullptr;
    ULONG length = wideBytes(text);
    ULONG size = length + 2;
    if (size > kLargestBuffer)
        return nullptr;
    auto* buffer = static_cast<char*>(kxAllocZeroed(size));
    if (!buffer)
        return nullptr;
    if (!convert(text, length, buffer, size)) {
        kxDelete(buffer);
        return nullptr;
    }
    setSizes(size16, size32, size);
    return buffer;
}
