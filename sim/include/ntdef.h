// Basic types of the simulated kernel, with the Windows names and sizes (LONG and ULONG are 32
// bits, WCHAR is 16 bits, pointers are 64 bits).
#pragma once

#include <cstddef>
#include <cstdint>

#define NTAPI
// Keeps the symbol exported even when the rest is built with hidden visibility.
#define NTSYSAPI __attribute__((visibility("default")))
#define NTKERNELAPI __attribute__((visibility("default")))
#define NTHALAPI __attribute__((visibility("default")))
// Gives each source file its own copy, so headers can hold the function bodies.
#define NTSTRSAFEAPI static inline NTSTATUS
#define FASTCALL
#define __cdecl
#define FORCEINLINE inline
#define DECLSPEC_NOINLINE __attribute__((noinline))
#define RESTRICTED_POINTER
#define UNALIGNED
// Places a field on an 8-byte boundary, as a pointer would be, even when the field itself is
// smaller.
#define POINTER_ALIGNMENT __attribute__((aligned(8)))
#define EXTERN_C extern "C"
#define IN
#define OUT
#define OPTIONAL
#define CONST const
#define VOID void
#define UNREFERENCED_PARAMETER(P) ((void)(P))

#ifndef NULL
#define NULL nullptr
#endif
// Other nonzero values also count as true, so test a BOOLEAN against FALSE or by itself, not for
// equality with TRUE.
#define TRUE 1
#define FALSE 0

typedef void* PVOID;
typedef const void* PCVOID;
typedef char CHAR, CCHAR, *PCHAR, *PSTR;
typedef const char *PCCH, *PCSTR, *LPCSTR;
// BOOLEAN is one byte: storing a masked flag such as 0x100 in it leaves 0, so compare the flag
// with 0 first.
typedef unsigned char UCHAR, *PUCHAR, BYTE, *PBYTE, BOOLEAN, *PBOOLEAN;
typedef short SHORT, CSHORT, *PSHORT;
typedef unsigned short USHORT, *PUSHORT, WORD;
// Built on int32_t because long is 64 bits wide on many 64-bit platforms.
typedef int32_t LONG, *PLONG, INT, BOOL;
typedef uint32_t ULONG, *PULONG, UINT, DWORD, *PDWORD, ACCESS_MASK;
typedef int64_t LONGLONG, *PLONGLONG, LONG64, *PLONG64, LONG_PTR, INT_PTR;
typedef uint64_t ULONGLONG, *PULONGLONG, ULONG64, *PULONG64, DWORD64, ULONG_PTR, *PULONG_PTR,
    UINT_PTR, SIZE_T, *PSIZE_T, KAFFINITY;
typedef int64_t SSIZE_T;
// The width follows the compiler's wchar_t, so 16 bits needs a build that makes it so, such as
// -fshort-wchar with GCC or Clang.
typedef wchar_t WCHAR, *PWCHAR, *PWSTR, *LPWSTR;
typedef const wchar_t *PCWCH, *PCWSTR, *LPCWSTR;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef LONG NTSTATUS;
typedef NTSTATUS* PNTSTATUS;
typedef UCHAR KIRQL, *PKIRQL;
typedef LONG KPRIORITY;
typedef CCHAR KPROCESSOR_MODE;
typedef ULONG DEVICE_TYPE;
typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;

// The top bit of a status marks a warning or an error, and the signed cast turns it into the sign.
// 0x00000103 (pending) passes; 0x80000005 and 0xC0000001 are negative and do not.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))
// Steps back from a field to the structure around it: with the field at offset 0x10, address
// 0x1010 gives 0x1000. The address must point at that very field inside a real object, since
// nothing checks it.
#define CONTAINING_RECORD(address, type, field)                                                    \
    ((type*)((PCHAR)(address) - (ULONG_PTR)offsetof(type, field)))
#define ARGUMENT_PRESENT(ArgumentPointer) ((CHAR*)((ULONG_PTR)(ArgumentPointer)) != (CHAR*)NULL)
// The alignment must be a power of two for the mask to work: 0x1234 by 0x10 gives 0x1230.
#define ALIGN_DOWN_BY(length, alignment) ((ULONG_PTR)(length) & ~((ULONG_PTR)(alignment)-1))
// A value already aligned stays as it is: 0x1231 by 0x10 gives 0x1240, and so does 0x1240.
#define ALIGN_UP_BY(length, alignment)                                                             \
    (ALIGN_DOWN_BY(((ULONG_PTR)(length) + (alignment)-1), alignment))

// One 64-bit value seen whole or as halves, with the low half first as on little-endian machines.
// Only HighPart carries the sign: -1 is LowPart 0xFFFFFFFF and HighPart -1.
typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    };
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        ULONG LowPart;
        ULONG HighPart;
    };
    struct {
        ULONG LowPart;
        ULONG HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

// Link of a circular list. An empty list is a head whose two pointers refer to itself, not to
// null.
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

typedef struct _SINGLE_LIST_ENTRY {
    struct _SINGLE_LIST_ENTRY* Next;
} SINGLE_LIST_ENTRY, *PSINGLE_LIST_ENTRY;

// Both lengths are in bytes, and Length leaves out any terminator. Buffer need not be
// zero-terminated, so code must stop at Length / sizeof(WCHAR) characters.
typedef struct _UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

typedef struct _STRING {
    USHORT Length;
    USHORT MaximumLength;
    PCHAR Buffer;
} STRING, *PSTRING, ANSI_STRING, *PANSI_STRING, OEM_STRING, *POEM_STRING;
typedef const STRING* PCANSI_STRING;

// Takes an array or literal, since sizeof on a pointer would measure the pointer. L"abc" with
// 16-bit characters gives Length 6 and MaximumLength 8. The cast drops const, so a literal's
// buffer must not be written through the result.
#define RTL_CONSTANT_STRING(s)                                                                     \
    {                                                                                              \
        sizeof(s) - sizeof((s)[0]), sizeof(s), (PWSTR)(s)                                          \
    }

typedef struct _GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID, *PGUID, *LPGUID;
// REFGUID is a pointer here, so callers pass an address, whereas IsEqualGUID takes references.
typedef const GUID *LPCGUID, *REFGUID;

// Every definition is a weak one, so the header that holds it may be included anywhere.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                               \
    EXTERN_C __attribute__((weak)) const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

inline bool IsEqualGUID(const GUID& a, const GUID& b)
{
    // A bytewise comparison is enough because the fields fill all 16 bytes with no padding.
    return __builtin_memcmp(&a, &b, sizeof(GUID)) == 0;
}

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

#define OBJ_INHERIT 0x00000002L
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_KERNEL_HANDLE 0x00000200L

// Evaluates p once per field, so it must have no side effects. The do-while wrapper makes the
// macro one statement, usable in an unbraced if. The name is stored by pointer and must outlive
// the use of the attributes.
#define InitializeObjectAttributes(p, n, a, r, s)                                                  \
    do {                                                                                           \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);                                                   \
        (p)->RootDirectory = r;                                                                    \
        (p)->Attributes = a;                                                                       \
        (p)->ObjectName = n;                                                                       \
        (p)->SecurityDescriptor = s;                                                               \
        (p)->SecurityQualityOfService = NULL;                                                      \
    } while (0)

typedef struct _CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

// Access rights.
#define DELETE 0x00010000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
// Same value as the write right below, so this bit alone cannot tell read from write access.
#define STANDARD_RIGHTS_READ 0x00020000L
#define STANDARD_RIGHTS_WRITE 0x00020000L
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF)
#define EVENT_MODIFY_STATE 0x0002
// Works out to 0x1F0003.
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)

#define MAXLONG 0x7fffffff
#define MAXULONG 0xffffffff
#define MAXUSHORT 0xffff
