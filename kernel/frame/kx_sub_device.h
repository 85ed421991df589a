// The device extension of the two children that the kernel driver creates as bus driver: the
// MIDI child and the MME child. They answer their own Plug and Play and power requests and never
// pass them on.
#pragma once

#include "platform/kernel.h"

class KxKernelDevice;

inline constexpr ULONG kSubDeviceTextLength = 256;
inline constexpr char kMmeHardwareId[] = "MEDIA\\MERAVON_KZX8_AUDIOADAPTER";
inline constexpr char kMmeDeviceText[] = "KZX-8";
inline constexpr char kMidiDeviceText[] = "Midi Device";
inline constexpr char kSubDeviceInstanceId[] = "ID01";

// Plug and Play and power requests arrive at PASSIVE_LEVEL, one at a time per child. The marks
// are single bytes that the MIDI forwarding path reads without a lock.
struct KxSubDeviceExtension {
    volatile BOOLEAN mbSurpriseRemoved;
    volatile BOOLEAN mbStopping; // the parent restarts the device (MIDI child)
    KxKernelDevice* mpParent;
    PDEVICE_OBJECT mpDeviceObject; // referenced until removeDevice
    KSPIN_LOCK mLock;              // the MIDI child's forwarding lock
    volatile BOOLEAN mbStarted;
    volatile BOOLEAN mbLowPower;
    BOOLEAN mbReported; // listed in the parent's bus relations
    char mIdentity[kSubDeviceTextLength];
    char mDeviceText[kSubDeviceTextLength];

    // With vendor, product and interface all 0 the identity is the fixed string (empty when
    // null); otherwise USB\VID_vvvv&PID_pppp with the interface part where it applies.
    void init(KxKernelDevice* parent, PDEVICE_OBJECT deviceObject, USHORT idVendor,
              USHORT idProduct, UCHAR interfaceNumber, const char* fixedIdentity,
              const char* deviceText, bool midiField);
    void setState(bool started, bool lowPower);
    bool isStarted() const { return mbStarted != 0; }
    bool isLowPower() const { return mbLowPower != 0; }
    bool isMidiChild() const;

    // Both hold an I/O reference on the parent while they run and complete the request.
    NTSTATUS dispatchPnP(PIRP irp);
    NTSTATUS dispatchPower(PIRP irp);

    // PASSIVE_LEVEL: deletes the child's device object (the parent's removal).
    void removeDevice();
    // PASSIVE_LEVEL: cancels the transfers forwarded for the child.
    void cancelForwarded();
    // The MIDI child's bulk, interrupt and control transfers, to the parent's lower device.
    NTSTATUS forwardUrb(PIRP irp);

private:
    NTSTATUS onStart();
    NTSTATUS onRemove();
    NTSTATUS onStop();
    NTSTATUS onQueryDeviceRelations(PIRP irp);
    NTSTATUS onQueryCapabilities(PIRP irp);
    NTSTATUS onQueryDeviceText(PIRP irp);
    NTSTATUS onQueryId(PIRP irp);
    NTSTATUS onSurpriseRemoval();
    NTSTATUS onSetPower(PIRP irp);
};

// 0-9 then A-F.
char kxHexDigit(ULONG value);
// A wide copy in zero-filled paged pool, two characters longer than needed, so that it is also a
// valid list; null at DISPATCH_LEVEL or without memory. The platform frees it with the request.
PWCHAR kxAnsiToUnicodeAlloc(const char* text);
