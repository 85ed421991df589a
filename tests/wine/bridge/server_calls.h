// The server's side of each bridged call: the same Win32 call made in the simulated host process,
// where the kernel driver answers it. Handles and device information sets travel as opaque
// 64-bit tokens, the values of this side.
#pragma once

#include "tests/wine/bridge/bridge_wire.h"

#include <cstdint>
#include <map>
#include <set>

namespace bridge {

class ServerCalls {
public:
    // Answers one request; Finish is the caller's.
    Message answer(Op op, Message& request);
    // Closes what the host left open, as Windows does when a process ends.
    void closeLeftovers();

private:
    Message classDevs(Message& request);
    Message destroySet(Message& request);
    Message enumInterface(Message& request);
    Message interfaceDetail(Message& request);
    Message openDeviceInfo(Message& request);
    Message createFile(Message& request);
    Message ioControl(Message& request);
    Message closeHandle(Message& request);
    Message deviceId(Message& request);
    Message parent(Message& request);
    Message readView(Message& request);
    Message clientBlock(Message& request);

    // Records that hold this process's addresses or handles do not cross as they are.
    bool mayPass(uint64_t file, uint32_t code, std::vector<uint8_t>& output);
    void releaseStandIn(uint64_t file);
    void noteView(uint32_t code, const std::vector<uint8_t>& output, bool done);

    // The shared views that the kernel mapped into the host process: address -> size. Only
    // these can be read back.
    std::map<uint64_t, uint32_t> mViews;
    std::set<uint64_t> mFiles;
    // For each file, the block of this process that an attach hands the kernel in place of the
    // block in the Windows process, with the contents that block had at the attach.
    std::map<uint64_t, void*> mStandIns;
    std::set<uint64_t> mSets;
};

} // namespace bridge
