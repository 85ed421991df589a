// The stored levels that two small stereo products are given at every start: output volumes, the
// input gain and boost and the monitor level, each kept to the range the device accepts.
//
// PASSIVE_LEVEL under the device mutex.
#include "kernel/device/device_settings_store.h"
#include "kernel/device/kx_device.h"
#include "shared/kernel/ke_registry.h"

namespace {

constexpr UsbId kPlinkitDevices[] = {{0x0D8C, 0x000E}, {0xCCE8, 0xAA00}};

struct Level {
    PCWSTR name;
    USHORT defaultValue;
    USHORT minimum;
    USHORT maximum;
};
enum LevelIndex { kAdcBoost, kVolumeOutL, kVolumeOutR, kVolumeAdc, kVolumeMonitor, kLevelCount };
constexpr Level kLevels[kLevelCount] = {
    {L"ADC_BOOST", 0, 0, 0xFFFF},
    {L"VOLUME_OUT_L", 0xFFC0, 0xE3A0, 0xFFF0},
    {L"VOLUME_OUT_R", 0xFFC0, 0xE3A0, 0xFFF0},
    {L"VOLUME_ADC", 0, 0, 0x17D0},
    {L"VOLUME_MONITOR", 0x2280, 0, 0x2FD0},
};

// The class requests that carry them, in order (wIndex: unit << 8, interface 0).
struct LevelRequest {
    USHORT wValue;
    USHORT wIndex;
    UCHAR length;
    LONG level; // -1: a zero byte (unmute)
};
constexpr LONG kZeroByte = -1;
constexpr LevelRequest kLevelRequests[] = {
    {0x0201, 0x0900, 2, kVolumeOutL},    {0x0202, 0x0900, 2, kVolumeOutR},
    {0x0100, 0x0900, 1, kZeroByte},      {0x0200, 0x0A00, 2, kVolumeAdc},
    {0x0100, 0x0A00, 1, kZeroByte},      {0x0700, 0x0A00, 1, kAdcBoost},
    {0x0200, 0x0D00, 2, kVolumeMonitor}, {0x0100, 0x0D00, 1, kZeroByte},
};

USHORT readLevel(const Level& level)
{
    auto value = USHORT(registryGetLong(kParametersKeyPath, level.name, level.defaultValue));
    value = value < level.minimum ? level.minimum : value;
    return value > level.maximum ? level.maximum : value;
}

} // namespace

void KxDevice::sendPlinkitSettings()
{
    if (!listContains(kPlinkitDevices, usbId())) {
        return;
    }
    DbgPrint("Plinkit Settings\n");
    USHORT levels[kLevelCount];
    for (ULONG i = 0; i < kLevelCount; ++i) {
        levels[i] = readLevel(kLevels[i]);
    }
    DbgPrint("ADC_BOOST:%X VOLUME_OUT_L:0x%X VOLUME_OUT_R:0x%X VOLUME_ADC:0x%X "
             "VOLUME_MONITOR:0x%X\n",
             levels[kAdcBoost], levels[kVolumeOutL], levels[kVolumeOutR], levels[kVolumeAdc],
             levels[kVolumeMonitor]);
    for (const LevelRequest& request : kLevelRequests) {
        USHORT value = request.level == kZeroByte ? 0 : levels[request.level];
        UCHAR data[2] = {UCHAR(value & 0xFF), UCHAR(value >> 8)};
        classSetCur(request.wValue, request.wIndex, data, request.length);
    }
}
