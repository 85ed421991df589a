// What the real-time input path does to the decoded inputs: silencing the inputs that carry the
// digital signal while there is none, and the phono filter of the inputs whose preamplifier is
// switched to phono.
//
// PASSIVE_LEVEL under the device mutex. The real-time side reads the routing and the filter
// pointers once per pass; the pointers are swapped whole.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"

namespace {

constexpr uint32_t kRoutingOff = 0;
constexpr uint32_t kRoutingMask = 2;
constexpr uint32_t kRoutingMapAndMask = 3;

// The inputs that carry a device's digital signal, silenced while none is measured.
struct DigitalInputs {
    UsbIdList ids;
    uint32_t mode;
    bool modeWithSignal; // the routing mode is set with a digital signal too
    ULONG firstChannel;  // this channel and the next
    const char* line;
};
constexpr UsbId kLx20[] = {Products::kLx20};
constexpr UsbId kLx30[] = {Products::kLx30};
constexpr UsbId kPrym2D[] = {{0x0A4A, 0xFF01}};
constexpr UsbId kPrym4D[] = {{0x0A4A, 0xFF4D}};
constexpr UsbId kPrymDX[] = {{0x0A4A, 0xFFDD}};
constexpr UsbId kStereoDigital[] = {{0x0644, 0x800F}, {0x09E8, 0x207F}, Products::kLx50};
constexpr UsbId kLastPairDigital[] = {{0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8025}};
constexpr DigitalInputs kDigitalInputs[] = {
    {kLx20, kRoutingMapAndMask, true, 2, "postprocessLX20_10_NoDigital\n"},
    {kLx30, kRoutingMapAndMask, true, 4, "PROD_DOVA_LX30 no digital\n"},
    {kPrym2D, kRoutingMask, false, 6, "Zero Input On Digital PROD_QUANDEL_VORTA_LUSKE_PRYM_2D\n"},
    {kPrym4D, kRoutingMask, false, 8, "Zero Input On Digital PROD_QUANDEL_VORTA_LUSKE_PRYM_4D\n"},
    {kPrymDX, kRoutingMask, false, 8, "Zero Input On Digital PROD_QUANDEL_VORTA_LUSKE_PRYM_DX\n"},
    {kStereoDigital, kRoutingMask, false, 2, "Zero Input On Digital\n"},
    {kLastPairDigital, kRoutingMask, false, 14, "Zero Input On Digital LX60/LX70/LX80\n"},
};

// The phono switch of each input pair: bit 1 of register 21 of the pair's codec.
constexpr ULONG kPhonoRegister = 21;
constexpr ULONG kPhonoBit = 0x2;
constexpr bool kRiaaUpsample = true;

} // namespace

void KxDevice::postprocessInput()
{
    mInputFilter1 = nullptr;
    mInputFilter2 = nullptr;
    mRoutingIn.mode = kRoutingOff;
    mRoutingIn.resetMasks();
    mRoutingIn.channels = mSettings.format.InChannels;
    if (!isHighSpeed()) {
        return;
    }
    silenceDigitalInputs();
    if (usbId() == Products::kPhonoDevice) {
        chooseRiaaFilters();
    }
}

void KxDevice::silenceDigitalInputs()
{
    const bool noSignal = mSettings.clock.measuredDigitalRate == 0;
    for (const DigitalInputs& row : kDigitalInputs) {
        if (!listContains(row.ids, usbId()) || !(noSignal || row.modeWithSignal)) {
            continue;
        }
        mRoutingIn.mode = row.mode;
        if (noSignal) {
            DbgPrint("%s", row.line);
            mRoutingIn.masks[row.firstChannel] = 0;
            mRoutingIn.masks[row.firstChannel + 1] = 0;
        }
    }
}

void KxDevice::chooseRiaaFilters()
{
    const ULONG rate = mSettings.format.Frequency;
    const int32_t channels = int32_t(mSettings.format.InChannels);
    if (isPhonoSwitchOn(0)) {
        DbgPrint("RIAA filter channel 1+2\n");
        mInputFilter1 =
            TgQuadPoleFilterData::createRIAA(&mRiaaFilter[0], rate, channels, kRiaaUpsample);
    }
    if (isPhonoSwitchOn(1)) {
        DbgPrint("RIAA filter channel 3+4\n");
        mInputFilter2 =
            TgQuadPoleFilterData::createRIAA(&mRiaaFilter[1], rate, channels, kRiaaUpsample);
    }
}

bool KxDevice::isPhonoSwitchOn(ULONG codec) const
{
    const WM8776RegisterCache::Codec& registers = mWM8776Registers.mCodecs[codec];
    return registers.mLoaded[kPhonoRegister] && (registers.mValues[kPhonoRegister] & kPhonoBit);
}
