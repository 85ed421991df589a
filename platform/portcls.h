// The port-class and DirectMusic headers for the MIDI driver. On Windows they are MinGW-w64's,
// which compile only after a few declarations of the driver kit; natively they are the simulated
// platform's.
#pragma once

#include "platform/kernel.h"

#if defined(_WIN32)

#ifndef DECLSPEC_NOVTABLE
#define DECLSPEC_NOVTABLE
#endif
#ifndef DECLSPEC_NOTHROW
#define DECLSPEC_NOTHROW
#endif
typedef WCHAR TCHAR;
typedef struct _KSRTAUDIO_HWLATENCY {
    ULONG FifoSize;
    ULONG ChipsetDelay;
    ULONG CodecDelay;
} KSRTAUDIO_HWLATENCY, *PKSRTAUDIO_HWLATENCY;
typedef struct _KSRTAUDIO_HWREGISTER {
    PVOID Register;
    ULONG Width;
    ULONGLONG Numerator;
    ULONGLONG Denominator;
    ULONG Accuracy;
} KSRTAUDIO_HWREGISTER, *PKSRTAUDIO_HWREGISTER;

#endif

#include <portcls.h>
#include <dmusicks.h>
