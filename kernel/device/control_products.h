// The product lists of the device controls.
#pragma once

#include "shared/usb_id.h"

namespace ControlProducts {

// Two products outside the vendor-protocol group that speak its control protocol.
inline constexpr UsbId kProtocolExtras[] = {{0x0A4A, 0x6A02}, {0x0A4A, 0xF1A0}};

// The firmware answer carries the channel counts.
inline constexpr UsbId kFirmwareChannels[] = {
    {0x15E4, 0x0070}, {0x13B2, 0x0030}, {0x15E4, 0x0079}, {0x15E4, 0x0026}, {0x15E4, 0x0071},
    {0x15E4, 0x002C}, {0x15E4, 0x0075}, {0x15E4, 0x0074}, {0x15E4, 0x0078}, {0x15E4, 0x0040},
    {0x09E8, 0x0010}, {0x0763, 0x4002}, {0x09E8, 0x207F},
};

// The firmware answer carries a text.
inline constexpr UsbId kFirmwareText[] = {
    {0x0644, 0x800E}, {0x0644, 0x8021}, {0x0644, 0x800F}, {0x0644, 0x8020},
    {0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8034}, {0x0644, 0x8035},
    {0x0644, 0x8025}, {0x0644, 0x801E}, {0x0644, 0x8040}, {0x0644, 0x8041},
};

// No input selector to read.
inline constexpr UsbId kNoInputSelector[] = {{0x0644, 0x800E}, {0x0644, 0x8021}};

// The selector's bit 0 is the USB1 mode.
inline constexpr UsbId kSelectorUSB1Mode[] = {
    {0x0644, 0x800F}, {0x0644, 0x8020}, {0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8025},
    {0x0644, 0x8041}, {0x1210, 0x0018}, {0x1210, 0x0019}, {0x0A4A, 0x5B01}, {0x0A4A, 0x0014},
};

// The LX60 family: digital-format registers.
inline constexpr UsbId kDigitalFormat[] = {
    {0x0644, 0x800F}, {0x0644, 0x8020}, {0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8025},
};

// A digital-out selector of two positions.
inline constexpr UsbId kDigitalOutSelector[] = {
    {0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8025}};

inline constexpr UsbId kLX50[] = {{0x0644, 0x8040}, {0x0644, 0x8041}};
inline constexpr UsbId kLX50SixChannel{0x0644, 0x8041};
inline constexpr UsbId kLX50Fixed{0x0644, 0x8040};
// The bulk device whose digital-out selector chooses the encoder's mapping; it has a CPLD.
inline constexpr UsbId kCPLDDevice{0x0A92, 0x0111};
inline constexpr UsbId kPhonoCodecs{0x0A4A, 0x5B01};
inline constexpr UsbId kDigitalRateSetsFormat{0x0A4A, 0xD064};

} // namespace ControlProducts

inline bool speaksControlProtocol(UsbId id)
{
    return id.isVendorProtocolDevice() || listContains(ControlProducts::kProtocolExtras, id);
}
