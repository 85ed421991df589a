// The version of the driver set, in the forms that its parts exchange and print.
#pragma once

#include <cstdint>

// The kernel driver and the ASIO driver work together only when theirs are equal.
inline constexpr uint32_t KX_INTERFACE_VERSION = 2095300;

inline constexpr uint32_t KX_DRIVER_VERSION = 0x02093500;
inline constexpr char KX_VERSION_TEXT[] = "v2.9.53.0";
