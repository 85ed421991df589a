// The LX50's buttons as note messages. The device reports each button as a control change; the
// two mapping modes choose which notes a client sees, and button 1 tells a short press from a
// long one by counting the reports that arrive while it is held.
#pragma once

#include "platform/kernel.h"

struct Lx50Note {
    UCHAR status;
    UCHAR data1;
    UCHAR data2;
};

inline constexpr ULONG kLx50MaxNotes = 3;
inline constexpr LONG kLx50LongPressReports = 6;
inline constexpr LONG kLx50CountdownIdle = -1;

// The messages of one button report (controller 105 or 106), in the order they are sent; the
// countdown of button 1 is updated. Answers how many were written to notes (at most 3).
ULONG lx50ButtonNotes(UCHAR controller, UCHAR value, LONG modeA, LONG modeB, LONG& countdown,
                      Lx50Note* notes);
