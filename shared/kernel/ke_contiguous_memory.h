// Physically contiguous, zero-filled transfer memory below a given physical address.
#pragma once

#include "platform/kernel.h"

struct ContiguousMemory {
    ULONGLONG mSize;
    void* mpBlock;

    void init();
    // Keeps (without clearing) a block that is already large enough; otherwise replaces it.
    // Null when no block could be had.
    void* allocate(ULONGLONG highestAddress, ULONGLONG size);
    void free();
};
