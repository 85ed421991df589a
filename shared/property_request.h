// The property request of the control interface (KXIOCTL_OBX_REQUEST and the per-file
// KXIOCTL_OBX_FILE_REQUEST): a command and a payload that carries its arguments in and its
// answer out. Byte-exact between the 64-bit kernel driver and the 32-bit ASIO driver.
#pragma once

#include <cstddef>
#include <cstdint>

enum OBXCommand : uint32_t {
    OBX_None = 0,
    OBX_Reconfigure = 1,
    OBX_GetDigitalOutSelector = 2,
    OBX_SetDigitalOutSelector = 3,
    OBX_GetCPLDByte = 4,
    OBX_SetCPLDByte = 5,
    OBX_GetSupportedFormatCount = 6,
    OBX_GetSupportedFormat = 7,
    OBX_GetCurrentFormat = 8,
    OBX_SetCurrentFormat = 9,
    OBX_GetPerformanceModeCount = 10,
    OBX_GetPerformanceModeId = 11,
    OBX_GetPerformanceModeName = 12,
    OBX_GetPerformanceMode = 13,
    OBX_SetPerformanceMode = 14,
    OBX_GetCapability = 15,
    OBX_GetClockSource = 16,
    OBX_SetClockSource = 17,
    OBX_GetClockStatus = 18,
    OBX_GetVendorName = 19,
    OBX_GetProductName = 20,
    OBX_IsHighSpeed = 21,
    OBX_GetDeviceDescriptor = 22,
    OBX_GetDriverVersion = 23,
    OBX_GetFirmwareVersion = 24,
    OBX_GetFirmwareText = 25,
    OBX_GetUSB1Mode = 26,
    OBX_SetUSB1Mode = 27,
    OBX_GetDigitalOutMode = 28,
    OBX_SetDigitalOutMode = 29,
    OBX_GetAudioSMOwner = 30, // 30 to 33 only through the per-file request
    OBX_SetAudioSMOwner = 31,
    OBX_GetMasterFile = 32,
    OBX_SetMasterFile = 33,
    OBX_ReadInterruptPipe = 34,
    OBX_ClearInterruptPipe = 35,
    OBX_GetRoutingEntry = 36,
    OBX_SetRoutingEntry = 37,
    OBX_GetWM8776Register = 38,
    OBX_SetWM8776Register = 39,
    OBX_GetDeviceName = 40,
    OBX_GetLx5xData = 41,
    OBX_GetMixerData = 42,
    OBX_SetMixerData = 43,
    OBX_GetBlubberData = 44,
    OBX_SetBlubberData = 45,
    OBX_GetControlMapping = 46,
    OBX_SetControlMapping = 47,
};
inline constexpr uint32_t OBX_COMMAND_COUNT = 48;

inline constexpr uint32_t OBX_PAYLOAD_BYTES = 256;

struct OBXRequest {
    uint32_t mCommand;
    // Unless a command says otherwise its value is the 32-bit word at offset 0.
    uint8_t mPayload[OBX_PAYLOAD_BYTES];
};
static_assert(sizeof(OBXRequest) == 260 && offsetof(OBXRequest, mPayload) == 4);

// The payload of OBX_GetWM8776Register and OBX_SetWM8776Register.
struct WM8776Request {
    uint16_t mCodec;    // 0 or 1
    uint16_t mRegister; // 0 to 23
    uint16_t mValue;    // 9 bits
};
static_assert(sizeof(WM8776Request) == 6);
static_assert(offsetof(WM8776Request, mRegister) == 2 && offsetof(WM8776Request, mValue) == 4);

// The payload of OBX_GetCurrentFormat and OBX_SetCurrentFormat; unlike StreamFormat the input
// resolution comes before the output channels.
struct OBXFormatPayload {
    uint32_t mRate;
    uint32_t mInChannels;
    uint32_t mInResolution;
    uint32_t mOutChannels;
    uint32_t mOutResolution;
};
static_assert(sizeof(OBXFormatPayload) == 20);
static_assert(offsetof(OBXFormatPayload, mInResolution) == 8);
static_assert(offsetof(OBXFormatPayload, mOutChannels) == 12);

// The payload of OBX_ReadInterruptPipe: the transfer's status and length, then its data.
struct OBXInterruptPipePayload {
    uint32_t mStatus;
    uint32_t mLength;
    uint8_t mData[OBX_PAYLOAD_BYTES - 8];
};
static_assert(sizeof(OBXInterruptPipePayload) == OBX_PAYLOAD_BYTES);
static_assert(offsetof(OBXInterruptPipePayload, mData) == 8);

// The payload of OBX_GetRoutingEntry and OBX_SetRoutingEntry.
struct OBXRoutingPayload {
    uint32_t mInputSide; // non-zero: the input map
    uint32_t mIndex;     // taken modulo 32
    int32_t mEntry;
};
static_assert(sizeof(OBXRoutingPayload) == 12 && offsetof(OBXRoutingPayload, mEntry) == 8);

// The entries of OBX_GetMixerData and OBX_SetMixerData: one row of the output matrix.
inline constexpr uint32_t OBX_MIXER_ROW_ENTRIES = 16;
struct OBXMixerEntry {
    int32_t mNumerator;
    int32_t mDenominator;
};
struct OBXMixerRowPayload {
    uint32_t mChannel; // the device output, 0 to 15
    OBXMixerEntry mRow[OBX_MIXER_ROW_ENTRIES];
};
static_assert(sizeof(OBXMixerRowPayload) == 132 && offsetof(OBXMixerRowPayload, mRow) == 4);
static_assert(sizeof(OBXMixerRowPayload) <= OBX_PAYLOAD_BYTES);

// The payload of the per-file command OBX_SetAudioSMOwner: the owner tag.
struct OBXOwnerTagPayload {
    uint64_t mTag;
};
static_assert(sizeof(OBXOwnerTagPayload) == 8);
