// Helpers of the device model's tests.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "kxsim/world.h"

// The debug output holds this line, byte for byte (the line ends where the driver's text had
// its newline).
inline bool loggedLine(const kxsim::World& world, std::string_view line)
{
    std::vector<std::string> log = world.log();
    return std::find(log.begin(), log.end(), line) != log.end();
}
