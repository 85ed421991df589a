#include "asio/driver/kx_string.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

uint32_t textBytes(size_t characters, uint32_t slack)
{
    return static_cast<uint32_t>(characters) + slack;
}

} // namespace

KxString::KxString()
{
    replaceStorage(kSlack);
}

KxString::KxString(const char* text)
{
    if (!text)
        text = "";
    size_t n = strlen(text);
    replaceStorage(textBytes(n, kSlack));
    memcpy(mText, text, n);
    mLength = static_cast<int32_t>(n);
}

KxString::KxString(char fill, int32_t count)
{
    if (count <= 0) {
        replaceStorage(kSlack);
        return;
    }
    replaceStorage(textBytes(static_cast<size_t>(count), kSlack));
    memset(mText, fill, mCapacity);
    mText[count] = '\0';
    mLength = fill ? count : 0;
}

KxString::KxString(const KxString& other) : KxObject(other)
{
    replaceStorage(textBytes(static_cast<size_t>(other.mLength), kSlack));
    memcpy(mText, other.mText, static_cast<size_t>(other.mLength));
    mLength = other.mLength;
}

KxString::~KxString()
{
    delete[] mText;
}

// A fresh zeroed buffer of `bytes`, the old one freed; the text is then empty.
void KxString::replaceStorage(uint32_t bytes)
{
    char* fresh = new char[bytes]();
    delete[] mText;
    mText = fresh;
    mCapacity = bytes;
    mLength = 0;
}

int32_t KxString::compare(const KxObject* other) const
{
    auto* text = dynamic_cast<const KxString*>(other);
    if (!text || !text->mText || !mText)
        return 0;
    int order = strcmp(mText, text->mText);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void KxString::makeEmpty()
{
    replaceStorage(kSlack);
}

KxString& KxString::assign(const char* text)
{
    if (!text)
        text = "";
    size_t n = strlen(text);
    if (n + 1 > mCapacity) {
        std::string kept(text, n); // the text may live in the buffer being replaced
        replaceStorage(textBytes(n, kSlack));
        memcpy(mText, kept.data(), n);
    } else {
        memmove(mText, text, n);
        mText[n] = '\0';
    }
    mLength = static_cast<int32_t>(n);
    return *this;
}

KxString& KxString::append(const char* text)
{
    if (!text)
        return *this;
    std::string kept(text); // the text may be our own
    size_t n = kept.size();
    size_t length = static_cast<size_t>(mLength);
    if (length + n >= mCapacity)
        reserve(static_cast<int32_t>(length + n + 2));
    memcpy(mText + length, kept.data(), n);
    mText[length + n] = '\0';
    mLength = static_cast<int32_t>(strlen(mText));
    return *this;
}

void KxString::reserve(int32_t capacity)
{
    uint32_t wanted = capacity < 0 ? 0 : static_cast<uint32_t>(capacity);
    if (wanted <= mCapacity)
        return;
    char* fresh = new char[wanted + 1]();
    memcpy(fresh, mText, static_cast<size_t>(mLength));
    delete[] mText;
    mText = fresh;
    mCapacity = wanted + 1;
    mLength = static_cast<int32_t>(strlen(mText));
}

void KxString::setLength(int32_t length)
{
    if (length < 0)
        length = 0;
    if (length <= mLength) {
        mText[length] = '\0';
        mLength = length;
        return;
    }
    append(std::string(static_cast<size_t>(length - mLength), ' ').c_str());
}

void KxString::toUpper()
{
    for (int32_t i = 0; i < mLength; ++i)
        mText[i] = static_cast<char>(toupper(static_cast<unsigned char>(mText[i])));
}

KxString& KxString::format(const char* format, ...)
{
    char buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    formatToBufferV(buffer, sizeof buffer, format, args);
    va_end(args);
    setLength(0);
    return append(buffer);
}

int formatToBufferV(char* buffer, size_t size, const char* format, va_list args)
{
    if (!buffer || size == 0)
        return -1;
    int written = vsnprintf(buffer, size, format, args);
    if (written < 0) {
        buffer[0] = '\0';
        return written;
    }
    return static_cast<size_t>(written) < size ? written : static_cast<int>(size - 1);
}

int formatToBuffer(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int written = formatToBufferV(buffer, size, format, args);
    va_end(args);
    return written;
}
