/*
 * Allocates an output block in the client's process and names it by its address in an attach
 * request, which is released once the call returns.
 */
#include "tests/support/client_block.h"

#include "shared/control_interface.h"

#include <cstring>

namespace testsupport {

AudioSMClient* attachOutputBlock(kxsim::Process& process, HANDLE handle, int32_t triggerFrames)
{
    auto* block = static_cast<AudioSMClient*>(process.allocate(sizeof(AudioSMClient)));
    // Written before the kernel learns the address, so the count is there from the first read.
    block->mTriggerFrames = triggerFrames;
    auto* request = static_cast<KxStreamAttach*>(process.allocate(sizeof(KxStreamAttach)));
    std::memset(request, 0, sizeof(*request));
    request->mAttach = 1;
    request->mClientBlock = reinterpret_cast<uint64_t>(block);
    NTSTATUS status = process.deviceIoControl(handle, KXIOCTL_ATTACH_STREAM, nullptr, 0, request,
                                              sizeof(*request));
    process.release(request);
    return status == STATUS_SUCCESS ? block : nullptr;
}

} // namespace testsupport
