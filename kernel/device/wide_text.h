// A short wide string built in place, for registry paths and value names.
#pragma once

#include "platform/kernel.h"

template <size_t Capacity>
class WideText {
public:
    WideText() { mText[0] = 0; }
    explicit WideText(const WCHAR* text) : WideText() { append(text); }

    const WCHAR* c_str() const { return mText; }

    // Text that does not fit is cut off; the result stays terminated.
    WideText& append(const WCHAR* text)
    {
        for (; text && *text && mLength + 1 < Capacity; ++text) {
            mText[mLength++] = *text;
        }
        mText[mLength] = 0;
        return *this;
    }

    WideText& appendNumber(ULONG value, ULONG base)
    {
        WCHAR digits[12];
        int count = 0;
        do {
            ULONG digit = value % base;
            digits[count++] = static_cast<WCHAR>(digit < 10 ? L'0' + digit : L'A' + digit - 10);
            value /= base;
        } while (value);
        while (count && mLength + 1 < Capacity) {
            mText[mLength++] = digits[--count];
        }
        mText[mLength] = 0;
        return *this;
    }

    WideText& appendDecimal(ULONG value) { return appendNumber(value, 10); }
    WideText& appendHex(ULONG value) { return appendNumber(value, 16); }

private:
    WCHAR mText[Capacity];
    size_t mLength = 0;
};

// Registry value names: the longest is "InputMonitoringASIOControlled".
using ValueName = WideText<40>;
// Registry paths: the registry helpers take up to 515 characters.
using KeyPath = WideText<516>;
