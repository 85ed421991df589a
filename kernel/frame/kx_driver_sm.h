// The shared block of one device: the view that every generic open may map into its process (a
// version word and the device's input ring), then, on the next page, the kernel's own part with
// the 16 slots of the generic opens. No kernel-only byte shares a page with the view.
#pragma once

#include "kernel/frame/ke_file.h"
#include "platform/kernel.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"

inline constexpr ULONG kDriverSMFileSlots = 16;
inline constexpr ULONG kDriverSMPageSize = 4096;
inline constexpr ULONG kDriverSMKernelPart =
    (KX_SHARED_VIEW_BYTES + kDriverSMPageSize - 1) / kDriverSMPageSize * kDriverSMPageSize;
inline constexpr ULONG kDriverSMInputChannels = 2;
inline constexpr ULONG kDriverSMInputRate = 44100;

// Created at device construction and released at shutdown, both at PASSIVE_LEVEL. Slots are
// claimed, released and mapped under the device mutex; notifications come from any level up to
// DISPATCH_LEVEL.
struct KxDriverSM {
    // The view, as the client sees it.
    ULONG mVersion; // KX_INTERFACE_VERSION
    ULONG mPadding;
    AudioSM mAudioSM;
    UCHAR mViewPageTail[kDriverSMKernelPart - KX_SHARED_VIEW_BYTES];

    // The kernel's part.
    PMDL mpPagesMdl;               // the block's pages
    AudioRingGeometry mInputShape; // the input ring's shape as the kernel set it up
    KeFile mFiles[kDriverSMFileSlots];

    // Non-paged pages below 4 GB, zero-filled; null (logged) on failure.
    static KxDriverSM* create();
    static void term(KxDriverSM* block);

    KeFile* fileCreate();
    void fileClose(KeFile* file);
    bool isValidFile(const KeFile* file) const;

    // In the calling client's context.
    NTSTATUS mapToUser(KeFile* file, TgIOCTL* request);

    // Every used slot.
    void stcNotify(ULONG bits, ULONG value);

    AudioSM& inputRing() { return mAudioSM; }
    const AudioRingGeometry& inputShape() const { return mInputShape; }
};
static_assert(offsetof(KxDriverSM, mVersion) == 0 && offsetof(KxDriverSM, mAudioSM) == 8);
static_assert(offsetof(KxDriverSM, mViewPageTail) == KX_SHARED_VIEW_BYTES);
static_assert(offsetof(KxDriverSM, mpPagesMdl) == kDriverSMKernelPart);
static_assert(kDriverSMKernelPart % kDriverSMPageSize == 0);
