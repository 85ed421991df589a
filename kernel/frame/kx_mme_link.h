// The link of the MME child: an outside WDM audio driver connects with a link record and becomes
// one more audio client. It calls the kernel driver through internal requests; the kernel driver
// calls its notify, query and service callbacks. The record is 64-bit only, like both drivers.
#pragma once

#include "platform/kernel.h"
#include "shared/audio_sm.h"
#include "shared/device_info.h"
#include "shared/device_settings.h"

class KxDeviceFile;
struct KxDriverSM;
struct KeFile;
struct KxMmeLink;

// Internal request codes on the MME child (raw IoControlCode values; the record is the request's
// user buffer).
inline constexpr ULONG KXMME_CONNECT = 0;
inline constexpr ULONG KXMME_DISCONNECT = 1;
inline constexpr ULONG KXMME_ATTACH = 2;
inline constexpr ULONG KXMME_ATTACH_WITH_FORMAT = 3;
inline constexpr ULONG KXMME_SET_FORMAT = 4;
inline constexpr ULONG KXMME_TIMED_ATTACH = 5;

// Notifications to the client.
inline constexpr ULONG KXMME_NOTIFY_ATTACHED = 0;
inline constexpr ULONG KXMME_NOTIFY_DETACHED = 1;
inline constexpr ULONG KXMME_NOTIFY_RELEASE = 2; // its callbacks are about to be dropped
inline constexpr ULONG KXMME_NOTIFY_TIMED_ATTACH = 5;

// Queries to the client.
inline constexpr ULONG KXMME_QUERY_RESUME = 2; // answer 1: detach and attach again
inline constexpr ULONG KXMME_QUERY_SETTINGS_CHANGED = 4;

inline constexpr ULONG kMmeTriggerFrames = 256;

using KxMmeNotify = void (*)(void* context, ULONG code, KxMmeLink* link);
using KxMmeQuery = ULONG (*)(void* context, ULONG code, ULONG argument);
using KxMmeService = void (*)(void* context, KxMmeLink* link);

struct KxMmeLink {
    void* mpContext;
    KxMmeNotify mNotify;
    KxMmeQuery mQuery;
    KxMmeService mService;
    ULONG mVersion; // KX_INTERFACE_VERSION
    ULONG mReserved1;
    USBDeviceInfo* mpDeviceInfo;
    KxDriverSM* mpDriverSM; // the kernel's copy only
    UCHAR mAttached;
    UCHAR mReserved2[7];
    AudioSMClient* mpClientBlock; // the kernel's copy only, set before every notification
    DeviceSettings* mpSettings;
    ULONG mIdVendor;
    ULONG mIdProduct;
    StreamFormat mFormat; // current after connect and format requests; wanted for the requests
};
static_assert(sizeof(KxMmeLink) == 112);
static_assert(offsetof(KxMmeLink, mVersion) == 32 && offsetof(KxMmeLink, mpDeviceInfo) == 40);
static_assert(offsetof(KxMmeLink, mpDriverSM) == 48 && offsetof(KxMmeLink, mAttached) == 56);
static_assert(offsetof(KxMmeLink, mpClientBlock) == 64 && offsetof(KxMmeLink, mpSettings) == 72);
static_assert(offsetof(KxMmeLink, mIdVendor) == 80 && offsetof(KxMmeLink, mIdProduct) == 84);
static_assert(offsetof(KxMmeLink, mFormat) == 88);

// The kernel's side of the link, a member of the kernel device. The real-time thread reads the
// link without a lock; only a detach with release and a disconnect clear its callbacks.
struct MmeAttachment {
    KxMmeLink mLink;
    KxDeviceFile* mpFile;           // null while not attached
    AudioSMClient* mpClientBlock;   // non-paged pool, for the whole life of the kernel device
    KeFile* mpSlot;                 // the shared-block slot that the attach claimed
    AudioRingGeometry mClientShape; // the client ring's shape as the kernel set it up

    void init(KxDriverSM* driverSM);
    void resetSM();
    void freeSM();
    void notify(ULONG code);
    ULONG query(ULONG code, ULONG argument);
};
