#include "shared/kernel/ke_unicode_string.h"

namespace {
constexpr ULONGLONG kLargestString = 0xFFFF;
}

KeUnicodeString::KeUnicodeString(ULONG characters)
{
    ULONGLONG bytes = 2ULL * characters + 8;
    if (bytes > kLargestString)
        bytes = kLargestString;
    mString.Buffer = static_cast<PWSTR>(kxAlloc(bytes));
    if (!mString.Buffer)
        return;
    mString.MaximumLength = static_cast<USHORT>(bytes);
    RtlZeroMemory(mString.Buffer, bytes);
}

KeUnicodeString::~KeUnicodeString()
{
    kxDelete(mString.Buffer);
}

void KeUnicodeString::append(PCWSTR text)
{
    if (mString.Buffer && text)
        RtlAppendUnicodeToString(&mString, text);
}

void KeUnicodeString::appendString(const KeUnicodeString& other)
{
    if (mString.Buffer && other.mString.Buffer)
        RtlAppendUnicodeStringToString(&mString, &other.mString);
}

void KeUnicodeString::assign(PCWSTR text)
{
    empty();
    append(text);
}

void KeUnicodeString::empty()
{
    if (mString.Buffer)
        RtlZeroMemory(mString.Buffer, mString.MaximumLength);
    mString.Length = 0;
}

void KeUnicodeString::setNumber(ULONG value, ULONG base)
{
    empty();
    if (mString.Buffer)
        RtlIntegerToUnicodeString(value, base, &mString);
}
