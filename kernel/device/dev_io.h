// The sample layout of one direction of the stream: what the wire carries and what the clients
// see.
#pragma once

#include "platform/kernel.h"

struct DevIO {
    ULONG mBytesPerFrame;  // bytes per sample x hardware channels
    ULONG mBytesPerSample; // 2, 3 or 4; 0 for another resolution
    ULONG mHwChannels;     // on the wire
    ULONG mSwChannels;     // seen by the clients
    ULONG mFramesPer64K;   // 65,536 / hardware channels; 32,768 without channels

    // Logs its line.
    void initHardware(ULONG swChannels, ULONG hwChannels, ULONG hwBits);
};
