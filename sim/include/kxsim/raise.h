// The exception that the simulated kernel raises where Windows raises a status (a failed probe of
// user memory, ExRaiseStatus). The native exception guard catches exactly this type.
#pragma once

#include <cstdint>

namespace kxsim {

struct __attribute__((visibility("default"))) RaisedStatus {
    int32_t status;
};

} // namespace kxsim
