// A heap string of the user-mode class library, and bounded formatting into a caller's buffer.
#pragma once

#include "asio/driver/kx_object.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define KX_PRINTF_FORMAT(formatIndex, firstArgument)                                               \
    __attribute__((__format__(__gnu_printf__, formatIndex, firstArgument)))

// Always NUL-terminated, never without storage. Allocation failure throws std::bad_alloc.
class KxString : public KxObject {
public:
    KxString();
    KxString(const char* text);
    // `count` copies of `fill`; a fill of NUL gives the empty text.
    KxString(char fill, int32_t count);
    KxString(const KxString& other);
    KxString& operator=(const KxString& other) { return assign(other); }
    ~KxString() override;

    // strcmp order reduced to -1, 0 or 1; 0 against anything that is not a string.
    int32_t compare(const KxObject* other) const override;

    void makeEmpty();
    KxString& assign(const char* text);
    KxString& assign(const KxString& other) { return assign(other.c_str()); }
    KxString& append(const char* text);
    // Grows the storage to `capacity` + 1 bytes when that is more than it has.
    void reserve(int32_t capacity);
    // Cuts the text at `length`, or pads it with spaces up to `length`.
    void setLength(int32_t length);
    void toUpper();
    // Replaces the text; the result is cut at 2047 characters.
    KxString& format(const char* format, ...) KX_PRINTF_FORMAT(2, 3);

    const char* c_str() const { return mText; }
    int32_t length() const { return mLength; }
    uint32_t capacity() const { return mCapacity; }
    bool isEmpty() const { return mLength == 0; }

private:
    // Every allocation has this much room beyond its text.
    static constexpr uint32_t kSlack = 33;
    static constexpr size_t kFormatBuffer = 2048;

    void replaceStorage(uint32_t bytes);

    char* mText = nullptr;
    uint32_t mCapacity = 0;
    int32_t mLength = 0;
};

// vsnprintf into the caller's buffer of `size` bytes: the result is cut to fit and always ends
// with a NUL. Answers the characters stored, or a negative value for a bad format.
int formatToBuffer(char* buffer, size_t size, const char* format, ...) KX_PRINTF_FORMAT(3, 4);
int formatToBufferV(char* buffer, size_t size, const char* format, va_list args);
