// The codec parameter block of the one small-family product that has one: the record of
// KXIOCTL_WZ_SET_PARAMETERS and KXIOCTL_WZ_GET_PARAMETERS. Byte-exact between the 64-bit kernel
// driver and the 32-bit ASIO driver.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCodecParametersVersion = 1;
inline constexpr uint32_t kCodecDefaultVolume = 127;

struct TervaloParameters {
    uint32_t mSize;    // sizeof(TervaloParameters)
    uint32_t mVersion; // kCodecParametersVersion
    uint32_t mPort;    // the input port
    uint32_t mMuteLIn;
    uint32_t mMuteRIn;
    uint32_t mMuteLOut;
    uint32_t mMuteROut;
    uint32_t mVolumeLIn;
    uint32_t mVolumeRIn;
    uint32_t mVolumeLOut;
    uint32_t mVolumeROut;
};
static_assert(sizeof(TervaloParameters) == 44);
static_assert(offsetof(TervaloParameters, mPort) == 8);
static_assert(offsetof(TervaloParameters, mMuteLIn) == 12);
static_assert(offsetof(TervaloParameters, mVolumeLIn) == 28);
static_assert(offsetof(TervaloParameters, mVolumeROut) == 40);
