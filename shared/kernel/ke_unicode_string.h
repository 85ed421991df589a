// A counted wide string that owns its buffer. When the buffer could not be allocated every
// operation does nothing, so callers need not test before each use.
#pragma once

#include "shared/kernel/ke_object.h"

class KeUnicodeString : public KxPoolObject {
public:
    // Room for the given number of characters and a little more, at most 0xFFFF bytes.
    explicit KeUnicodeString(ULONG characters);
    ~KeUnicodeString();
    KeUnicodeString(const KeUnicodeString&) = delete;
    KeUnicodeString& operator=(const KeUnicodeString&) = delete;

    // Appends that do not fit are refused and leave the string as it was.
    void append(PCWSTR text);
    void appendString(const KeUnicodeString& other);
    void assign(PCWSTR text);

    // The value without prefix or leading zeros.
    void setDecimal(ULONG value) { setNumber(value, 10); }
    void setHex(ULONG value) { setNumber(value, 16); }

    const UNICODE_STRING& get() const { return mString; }
    PCWSTR buffer() const { return mString.Buffer; }
    USHORT length() const { return mString.Length; }
    USHORT maximumLength() const { return mString.MaximumLength; }

private:
    void empty();
    void setNumber(ULONG value, ULONG base);

    UNICODE_STRING mString = {};
};
