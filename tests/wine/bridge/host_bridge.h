// The Windows side of the bridge: a connection to the server, and the device calls of a loaded
// library redirected to it by rewriting the library's import address table. The library's code
// is not touched; only the entries through which it calls the system change.
#pragma once

#include <winsock2.h>

#include <windows.h>

#include <string>
#include <vector>

namespace bridge {

// Connects to the server on the loopback address; false with `error` set when it cannot.
bool connectToServer(unsigned short port, std::string& error);

// Redirects the device calls of `library`: the device-interface enumeration, CreateFileA,
// DeviceIoControl and CloseHandle on the files opened so, and the configuration manager's
// functions that the library asks GetProcAddress for. Answers the names of the entries that it
// did not find among the library's imports.
std::vector<std::string> redirectDeviceCalls(HMODULE library);

// Tells the server that the host has finished; it then reports and ends.
bool finish();

} // namespace bridge
