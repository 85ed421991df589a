// Debug output with the kernel's format: %ws and %S for wide strings, %wZ and %Z for counted
// strings, %p as 16 upper-case hex digits. Lines are kept for the test to read.
#include "machine.h"

#include <cstdarg>
#include <cstdio>

namespace kxsim::detail {
namespace {

struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    int longs = 0; // l, ll, I64
    bool wide = false;
    bool half = false;
    bool size = false;
};

std::string number(const Spec& spec, char conversion, va_list& args)
{
    std::string format = "%" + spec.flags;
    if (spec.width >= 0)
        format += std::to_string(spec.width);
    if (spec.precision >= 0)
        format += "." + std::to_string(spec.precision);
    bool wide64 = spec.longs >= 2 || spec.size;
    format += wide64 ? "ll" : spec.half ? "h" : "";
    format += conversion;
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

std::string pad(std::string text, const Spec& spec)
{
    if (spec.precision >= 0 && text.size() > size_t(spec.precision))
        text.resize(spec.precision);
    if (spec.width > 0 && text.size() < size_t(spec.width)) {
        std::string fill(spec.width - text.size(), ' ');
        text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
    }
    return text;
}

std::string conversion(const Spec& spec, char c, va_list& args)
{
    switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return number(spec, c, args);
    case 'c':
        return pad(std::string(1, char(va_arg(args, int))), spec);
    case 'p': {
        char text[24];
        std::snprintf(text, sizeof text, "%016llX", (unsigned long long)va_arg(args, void*));
        return pad(text, spec);
    }
    case 's':
        if (spec.wide)
            return pad(narrow(va_arg(args, PCWSTR)), spec);
        return pad(va_arg(args, const char*) ?: "(null)", spec);
    case 'S':
        return pad(narrow(va_arg(args, PCWSTR)), spec);
    case 'Z':
        if (spec.wide)
            return pad(narrow(va_arg(args, PCUNICODE_STRING)), spec);
        {
            auto* string = va_arg(args, const ANSI_STRING*);
            return pad(string && string->Buffer ? std::string(string->Buffer, string->Length) : "",
                       spec);
        }
    default:
        return std::string("%") + c;
    }
}

} // namespace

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
        Spec spec;
        while (*text && std::string_view("-+ #0").find(*text) != std::string_view::npos)
            spec.flags += *text++;
        if (*text == '*') {
            spec.width = va_arg(args, int);
            ++text;
        }
        for (; *text >= '0' && *text <= '9'; ++text)
            spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (*text - '0');
        if (*text == '.') {
            spec.precision = 0;
            for (++text; *text >= '0' && *text <= '9'; ++text)
                spec.precision = spec.precision * 10 + (*text - '0');
        }
        for (bool more = true; more && *text;) {
            if (*text == 'l') {
                spec.longs++;
            } else if (*text == 'w') {
                spec.wide = true;
            } else if (*text == 'h') {
                spec.half = true;
            } else if (*text == 'z' || *text == 'I') {
                spec.size = true;
                if (text[0] == 'I' && text[1] == '6' && text[2] == '4')
                    text += 2;
            } else {
                more = false;
                continue;
            }
            ++text;
        }
        if (*text)
            out += conversion(spec, *text++, args);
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

ULONG __cdecl DbgPrintEx(ULONG, ULONG, PCSTR Format, ...)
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
