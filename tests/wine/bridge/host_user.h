// A user at the open control panel, on a thread of their own: the clicks, the drag and the
// pictures, made with the messages that the panel's real controls get from the mouse.
#pragma once

#include <windows.h>

#include <string>

namespace bridge {

// One line for each step, "panel-host: STEP: ok" or "panel-host: STEP: WRONG - why".
void report(const char* step, bool right, const std::string& detail = "");
int wrongSteps();

struct UserPlan {
    std::string pictures;   // folder for the PNG files of the tabs
    const char* rateButton; // the rate to choose, by its radio button's text
    unsigned rateHz;        // and in Hz, for the latencies that the ASIO tab shows for it
    DWORD startLimitMs = 20000;
};

// Thread body: waits for the panel, chooses the plan's sample rate on the "USB" tab, reads the
// latencies for it on the "ASIO" tab, takes a picture of every tab, moves a volume slider on the
// "Controls" tab and closes the panel. The argument is a UserPlan.
DWORD WINAPI actAsUser(LPVOID plan);

} // namespace bridge
