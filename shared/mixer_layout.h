// The mixer state of a class-compliant device as user mode sees it: up to three banks of channel
// groups, a sync-source list and the monitoring words. The driver fixes the structure per product;
// user mode changes only values.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kMixerGroups = 8;
inline constexpr uint32_t kMixerGroupChannels = 8;
inline constexpr uint32_t kMixerSyncSources = 8;
inline constexpr uint32_t kMixerNameLength = 64;

struct UacVolumeRange {
    int16_t minimum;
    int16_t current;
    int16_t maximum;
};

struct UacChannelGroup {
    char name[kMixerNameLength];
    int16_t channels; // -1: master control only; 1..8: per-channel controls
    uint16_t firstChannel;
    uint32_t mutePresent;
    uint16_t muteUnit;
    uint8_t mute;
    uint8_t reserved1;
    uint32_t volumePresent;
    uint32_t NotGang;
    uint16_t volumeUnit;
    UacVolumeRange volume[kMixerGroupChannels];
    uint16_t reserved2;
};

struct UacMixerBank {
    uint32_t groupCount;
    uint32_t mode; // 1: independent groups on feature units; 0: one group chosen by a selector
    uint16_t selectorUnit;
    uint8_t selection; // one-hot, bit k-1 = selector input k
    uint8_t reserved;
    UacChannelGroup groups[kMixerGroups];
};

struct UacSyncSourceList {
    uint32_t count;
    uint8_t current;
    char names[kMixerSyncSources][kMixerNameLength];
    uint8_t reserved[3];
};

struct UacMixerLayout {
    UacMixerBank out;
    UacMixerBank in;
    UacSyncSourceList sync;
    UacMixerBank monitor;
    uint32_t monitoringSwitchPresent;
    uint32_t InputMonitoringASIOControlled;
    uint32_t InputMonitoringOn;
    uint32_t RoutingAccess;
    uint32_t loaded;      // 1 when the registry's version matched at the last load
    uint32_t resetAnswer; // set-mixer-state answer: 1 when the device was reset to apply it
};

static_assert(sizeof(UacVolumeRange) == 6);
static_assert(sizeof(UacChannelGroup) == 136 && offsetof(UacChannelGroup, channels) == 64);
static_assert(offsetof(UacChannelGroup, mutePresent) == 68);
static_assert(offsetof(UacChannelGroup, muteUnit) == 72 && offsetof(UacChannelGroup, mute) == 74);
static_assert(offsetof(UacChannelGroup, volumePresent) == 76);
static_assert(offsetof(UacChannelGroup, NotGang) == 80);
static_assert(offsetof(UacChannelGroup, volumeUnit) == 84);
static_assert(offsetof(UacChannelGroup, volume) == 86);
static_assert(sizeof(UacMixerBank) == 1100 && offsetof(UacMixerBank, selectorUnit) == 8);
static_assert(offsetof(UacMixerBank, selection) == 10 && offsetof(UacMixerBank, groups) == 12);
static_assert(sizeof(UacSyncSourceList) == 520 && offsetof(UacSyncSourceList, current) == 4);
static_assert(offsetof(UacSyncSourceList, names) == 5);
static_assert(sizeof(UacMixerLayout) == 3844 && offsetof(UacMixerLayout, in) == 1100);
static_assert(offsetof(UacMixerLayout, sync) == 2200 && offsetof(UacMixerLayout, monitor) == 2720);
static_assert(offsetof(UacMixerLayout, monitoringSwitchPresent) == 3820);
static_assert(offsetof(UacMixerLayout, RoutingAccess) == 3832);
static_assert(offsetof(UacMixerLayout, loaded) == 3836);
static_assert(offsetof(UacMixerLayout, resetAnswer) == 3840);
