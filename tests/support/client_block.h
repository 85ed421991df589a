// A client's output block as a host hands it to the kernel: allocated in the client's process and
// named in an attach request on an \IO_ASIO handle.
#pragma once

#include "kxsim/world.h"
#include "shared/audio_sm.h"

#include <cstdint>

namespace testsupport {

// Allocates the block, writes the trigger count into it and sends the attach request. Answers the
// block, or null when the kernel refused the request (the block stays allocated in the process).
AudioSMClient* attachOutputBlock(kxsim::Process& process, HANDLE handle, int32_t triggerFrames);

} // namespace testsupport
