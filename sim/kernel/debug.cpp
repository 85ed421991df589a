// Debug output with the kernel's format: %ws and %S for wide strings, %wZ and %Z for counted
// strings, %p as 16 upper-case hex digits. Lines are kept for the test to read.
#include "machine.h"

#include <cstdarg>
#include <cstdio>

namespace kxsim::detail {
namespace {

// One parsed conversion, filled by format and read by conversion. A width or precision of -1 means
// that none was given, which differs from 0: a precision of 0 cuts a string to nothing.
struct FormatField {
    std::string flags;
    int width = -1;
    int precision = -1;
    int longs = 0; // l, ll, I64
    bool wide = false;
    bool half = false;
    bool size = false;
};

// Rebuilds a host printf specification from the parsed field. A single l is dropped because a
// kernel long has 32 bits while the host's may have 64: %08lx becomes %08x and reads an unsigned.
// Two l's, or a size prefix such as I64, become ll. The argument type read must match the rebuilt
// specification, hence the four branches.
std::string number(const FormatField& field, char conversion, va_list& args)
{
    std::string format = "%" + field.flags;
    if (field.width >= 0)
        format += std::to_string(field.width);
    if (field.precision >= 0)
        format += "." + std::to_string(field.precision);
    bool wide64 = field.longs >= 2 || field.size;
    format += wide64 ? "ll" : field.half ? "h" : "";
    format += conversion;
    // A result longer than 127 characters, for instance from a huge width, is cut by snprintf
    // rather than overrunning the buffer.
    char text[128];
    bool isSigned = conversion == 'd' || conversion == 'i';
    if (wide64 && isSigned)
        std::snprintf(text, sizeof text, format.c_str(), va_arg(args, long long));
    else if (wide64)
        std::snprintf(text, sizeof text, format.c_str(), va_arg(args, unsigned long long));
    else if (isSigned)
        std::snprintf(text, sizeof text, format.c_str(), va_arg(args, int));
    else
        std::snprintf(text, sizeof text, format.c_str(), va_arg(args, unsigned));
    return text;
}

// Precision cuts before width fills, as in printf: width 6 and precision 3 turn "device" into
// three spaces and "dev". The minus flag puts the fill on the right instead.
std::string pad(std::string text, const FormatField& field)
{
    if (field.precision >= 0 && text.size() > size_t(field.precision))
        text.resize(field.precision);
    if (field.width > 0 && text.size() < size_t(field.width)) {
        std::string fill(field.width - text.size(), ' ');
        text = field.flags.find('-') != std::string::npos ? text + fill : fill + text;
    }
    return text;
}

// Takes exactly one argument for a known conversion. An unknown one takes none and is printed as a
// percent sign and its letter, so the arguments after it stay in step.
std::string conversion(const FormatField& field, char c, va_list& args)
{
    switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return number(field, c, args);
    case 'c':
        return pad(std::string(1, char(va_arg(args, int))), field);
    case 'p': {
        char text[24];
        std::snprintf(text, sizeof text, "%016llX", (unsigned long long)va_arg(args, void*));
        return pad(text, field);
    }
    case 's':
        if (field.wide)
            return pad(narrow(va_arg(args, PCWSTR)), field);
        return pad(va_arg(args, const char*) ?: "(null)", field);
    case 'S':
        return pad(narrow(va_arg(args, PCWSTR)), field);
    case 'Z':
        if (field.wide)
            return pad(narrow(va_arg(args, PCUNICODE_STRING)), field);
        {
            auto* string = va_arg(args, const ANSI_STRING*);
            // Length counts the bytes of a counted string, which need not end in a zero, so it
            // bounds the copy. A null string or buffer prints as empty text.
            return pad(string && string->Buffer ? std::string(string->Buffer, string->Length) : "",
                       field);
        }
    default:
        return std::string("%") + c;
    }
}

} // namespace

// The argument list is passed by reference down to number, so each conversion continues where the
// last one stopped.
std::string format(const char* text, va_list& args)
{
    std::string out;
    while (*text) {
        if (*text != '%') {
            out += *text++;
            continue;
        }
        ++text;
        if (*text == '%') {
            out += *text++;
            continue;
        }
        FormatField field;
        // A leading zero is taken here as a flag, so in %08x the width that follows is 8.
        while (*text && std::string_view("-+ #0").find(*text) != std::string_view::npos)
            field.flags += *text++;
        if (*text == '*') {
            field.width = va_arg(args, int);
            ++text;
        }
        // The first digit replaces the -1 and later ones shift it: for 12 the width goes from -1
        // to 1 to 12.
        for (; *text >= '0' && *text <= '9'; ++text)
            field.width = (field.width < 0 ? 0 : field.width * 10) + (*text - '0');
        if (*text == '.') {
            field.precision = 0;
            for (++text; *text >= '0' && *text <= '9'; ++text)
                field.precision = field.precision * 10 + (*text - '0');
        }
        // Size prefixes are accepted in any order and number. The first other character ends the
        // loop without being consumed, since it is the conversion letter.
        for (bool more = true; more && *text;) {
            if (*text == 'l') {
                field.longs++;
            } else if (*text == 'w') {
                field.wide = true;
            } else if (*text == 'h') {
                field.half = true;
            } else if (*text == 'z' || *text == 'I') {
                field.size = true;
                // Skips two characters here and the third at the end of the loop, so I64 counts as
                // one prefix.
                if (text[0] == 'I' && text[1] == '6' && text[2] == '4')
                    text += 2;
            } else {
                more = false;
                continue;
            }
            ++text;
        }
        // Text that ends inside a specification prints nothing for it and reads no argument for a
        // conversion.
        if (*text)
            out += conversion(field, *text++, args);
    }
    return out;
}

} // namespace kxsim::detail

using namespace kxsim::detail;

extern "C" {

ULONG __cdecl DbgPrint(PCSTR Format, ...)
{
    Machine& machine = Machine::get();
    machine.yield();
    va_list args;
    va_start(args, Format);
    machine.print(format(Format, args));
    va_end(args);
    return STATUS_SUCCESS;
}

VOID NTAPI DbgBreakPoint(VOID)
{
    fault("DbgBreakPoint");
}

} // extern "C"
