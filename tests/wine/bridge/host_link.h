// The connection to the server as the forwarders use it: one request and its answer at a time,
// from any thread of the host.
#pragma once

#include "tests/wine/bridge/bridge_wire.h"

namespace bridge {

// The server's answer; a message with ok() false when the connection failed.
Message call(Op op, const Message& request);

// GetProcAddress, except that the configuration manager's functions are the bridged ones.
FARPROC WINAPI configManagerEntry(HMODULE module, LPCSTR name);

// The redirected entries, by the names the library imports them under.
struct Redirect {
    const char* name;
    void* replacement;
};
const std::vector<Redirect>& deviceCallRedirects();

} // namespace bridge
