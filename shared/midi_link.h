// The link between the kernel driver's MIDI child and the MIDI port driver. The MIDI driver lends
// the record for the connect request; from then on each side calls the other through the
// pointers in it. Both drivers are 64-bit: the pointers are 8 bytes wide in the record.
#pragma once

#include <cstddef>
#include <cstdint>

// The internal device-control code that carries the record (its address is the request's user
// buffer).
inline constexpr uint32_t KXMIDI_LINK_CONNECT = 1;

// Direct calls of the MIDI driver into the kernel driver.
inline constexpr uint32_t KXMIDI_CALL_ATTACH = 1; // answered with KXMIDI_NOTIFY_CONFIGURED
inline constexpr uint32_t KXMIDI_CALL_DETACH = 2; // ends the link
inline constexpr uint32_t KXMIDI_CALL_GET_PIPE_INFO =
    3;                                               // argument: address << 16 | iface << 8 | alt
inline constexpr uint32_t KXMIDI_CALL_WRITE_OUT = 4; // argument: byte count, pointer: bytes
inline constexpr uint32_t KXMIDI_CALL_WRITE_OUT2 = 5;

// Notifications of the kernel driver to the MIDI driver.
inline constexpr uint32_t KXMIDI_NOTIFY_REMOVED = 1;     // the client must detach
inline constexpr uint32_t KXMIDI_NOTIFY_CONFIGURED = 2;  // pipe information can be queried
inline constexpr uint32_t KXMIDI_NOTIFY_UNCONFIGURE = 3; // stop all transfers

// The maximum transfer size reported for every pipe.
inline constexpr uint32_t KXMIDI_PIPE_MAX_TRANSFER = 4096;

using KxMidiNotifyCallback = void (*)(void* clientContext, uint32_t code, uint64_t argument);
// MIDI in of the small device families: fixed-size events, or a byte string with its count.
using KxMidiInCallback = void (*)(void* clientContext, const uint8_t* data);
using KxMidiInCountedCallback = void (*)(void* clientContext, const uint8_t* data, uint32_t count);
using KxMidiDriverCall = uint64_t (*)(void* kernelContext, uint32_t code, uint32_t argument,
                                      void* pointer);

struct KxMidiLink {
    // Filled by the MIDI driver, which zeroes the whole record first.
    KxMidiLink* mpSelf; // the kernel driver writes its answers through this pointer
    void* mpClientContext;
    KxMidiNotifyCallback mNotify;
    uint32_t mVersion; // KX_INTERFACE_VERSION
    uint32_t mReserved1;
    KxMidiInCallback mMidiInA;
    KxMidiInCallback mMidiInB;
    KxMidiInCallback mMidiInC;
    KxMidiInCountedCallback mMidiInFiltered; // callback D
    KxMidiInCountedCallback mMidiInCounted;  // callback E

    // Filled by the kernel driver at connect.
    void* mpKernelContext;
    void* mpLowerDeviceObject; // the target of forwarded transfers; the MIDI driver references it
    KxMidiDriverCall mDriverCall;
    uint16_t mIdVendor;
    uint16_t mIdProduct;
    uint32_t mInterfaceNumber; // of the MIDI interface, 0 without one
    uint32_t mAlternateSetting;
    uint32_t mInEndpointAddress;  // first bulk IN, else first interrupt IN, else 0
    uint32_t mOutEndpointAddress; // first bulk OUT, else first interrupt OUT, else 0
    uint32_t mReserved2;
};

// The layout holds where pointers are 8 bytes, the only place the record is used.
inline constexpr bool kMidiLinkLayout = sizeof(void*) == 8;
static_assert(!kMidiLinkLayout || sizeof(KxMidiLink) == 120);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mNotify) == 16);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mVersion) == 24);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mMidiInA) == 32);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mMidiInCounted) == 64);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mpKernelContext) == 72);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mpLowerDeviceObject) == 80);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mDriverCall) == 88);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mIdVendor) == 96);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mIdProduct) == 98);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mInterfaceNumber) == 100);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mAlternateSetting) == 104);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mInEndpointAddress) == 108);
static_assert(!kMidiLinkLayout || offsetof(KxMidiLink, mOutEndpointAddress) == 112);
