#include "shared/device_specific.h"

namespace {

enum DevSpecFlag : uint32_t {
    kDigitalIn192k = 1u << 0,
    kCapabilities = 1u << 1, // capability flags 0 and 1
    kNeedsHighSpeed = 1u << 2,
    kHideMidi = 1u << 3,
    kFixedClock = 1u << 4,
    kMonoToStereo = 1u << 5,
};

struct DevSpecRow {
    UsbIdList products;
    uint32_t flags;
    uint32_t waitAfterConfigInitial; // 0: leave as it is
    uint32_t wm8776Count;            // 0: leave as it is
};

constexpr UsbId kRow0[] = {{0x0644, 0x8041}};
constexpr UsbId kRow1[] = {{0x09E8, 0x207F}};
constexpr UsbId kRow2[] = {{0x0A4A, 0xD064}, {0x0A4A, 0x6A02}, {0x0A4A, 0xF1A0},
                           {0x0926, 0x0202}, {0x0A4A, 0xA192}, {0x0A4A, 0x1015}};
constexpr UsbId kRow3[] = {{0x0644, 0x8021}, {0x0644, 0x8020}};
constexpr UsbId kRow4[] = {{0x0644, 0x800F}, {0x0644, 0x8020}};
constexpr UsbId kRow5[] = {{0x0A4A, 0x5B01}};
constexpr UsbId kRow6[] = {{0x1210, 0x0018}, {0x1210, 0x0019}};
constexpr UsbId kRow7[] = {{0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8025},
                           {0x0A4A, 0x0014}, {0x0A4A, 0xA192}, {0x0A4A, 0x1015}};
constexpr UsbId kRow8[] = {{0x0644, 0x801E}, {0x0644, 0x8034}, {0x0644, 0x8040}, {0x0644, 0x8035}};
constexpr UsbId kRow9[] = {{0x0A92, 0x0111}};
constexpr UsbId kRow10[] = {{0x0D8C, 0x000E}, {0xCCE8, 0xAA00}};

// Applied in order; a later row adds to what an earlier one set.
constexpr DevSpecRow kDevSpecRows[] = {
    {kRow0, kDigitalIn192k | kCapabilities | kNeedsHighSpeed | kHideMidi, 0, 0},
    {kRow1, kHideMidi, 0, 0},
    {kRow2, kDigitalIn192k, 0, 0},
    {kRow3, 0, 150, 0},
    {kRow4, kCapabilities, 0, 0},
    {kRow5, kCapabilities, 600, 2},
    {kRow6, kFixedClock, 0, 0},
    {kRow7, kCapabilities | kNeedsHighSpeed, 0, 0},
    {kRow8, kNeedsHighSpeed, 0, 0},
    {kRow9, kCapabilities, 0, 0},
    {kRow10, kMonoToStereo, 0, 0},
};

void applyRow(DeviceSpecific& record, const DevSpecRow& row)
{
    auto set = [&row](uint8_t& field, DevSpecFlag flag) {
        if (row.flags & flag) {
            field = 1;
        }
    };
    set(record.mDigitalIn192k, kDigitalIn192k);
    set(record.mCapability[0], kCapabilities);
    set(record.mCapability[1], kCapabilities);
    set(record.mNeedsHighSpeed, kNeedsHighSpeed);
    set(record.mHideMidiInterface, kHideMidi);
    set(record.mFixedClockSource, kFixedClock);
    set(record.mMonoToStereo, kMonoToStereo);
    if (row.waitAfterConfigInitial) {
        record.mMilliSecsWaitAfterConfigInitial = row.waitAfterConfigInitial;
    }
    if (row.wm8776Count) {
        record.mWM8776Count = row.wm8776Count;
    }
}

// Firmware that reports other counts than the device streams.
constexpr UsbId kFourChannelFirmware[] = {{0x09E8, 0x0010}, {0x09E8, 0x207F}, {0x0763, 0x4002}};
constexpr UsbId kStereoInputFirmware[] = {
    {0x15E4, 0x0071}, {0x15E4, 0x0079}, {0x15E4, 0x0026}, {0x15E4, 0x0075}};

constexpr UsbId kHighSpeedClockSource{0x20B1, 0x0002};
constexpr uint32_t kHighSpeedClockSourceId = 41;

} // namespace

void DeviceSpecific::clear()
{
    *this = DeviceSpecific{};
}

void DeviceSpecific::initDevSpec(uint16_t idVendor, uint16_t idProduct)
{
    clear();
    mUsbId = UsbId(idVendor, idProduct);
    for (const DevSpecRow& row : kDevSpecRows) {
        if (listContains(row.products, mUsbId)) {
            applyRow(*this, row);
        }
    }
}

void DeviceSpecific::setHighSpeed()
{
    mHighSpeed = 1;
    if (mUsbId == kHighSpeedClockSource) {
        mClockSourceId = kHighSpeedClockSourceId;
    }
}

void DeviceSpecific::setFirmwareChannels(int32_t in, int32_t out)
{
    // The counts come from the device: a negative one is taken as not reported.
    mFirmwareInChannels = in < 0 ? 0 : (in > 32 ? 32 : in);
    mFirmwareOutChannels = out < 0 ? 0 : (out > 16 ? 16 : out);
    if (listContains(kFourChannelFirmware, mUsbId)) {
        mFirmwareInChannels = 4;
        mFirmwareOutChannels = 4;
    }
    if (listContains(kStereoInputFirmware, mUsbId) && mFirmwareInChannels == 4) {
        mFirmwareInChannels = 2;
    }
    if (!mHighSpeed) {
        mFirmwareInChannels = mFirmwareInChannels > 2 ? 2 : mFirmwareInChannels;
        mFirmwareOutChannels = mFirmwareOutChannels > 2 ? 2 : mFirmwareOutChannels;
    }
}
