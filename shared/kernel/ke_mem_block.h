// A size and a pointer, owned by whoever holds the record.
#pragma once

#include "platform/kernel.h"

struct KeMemBlock {
    ULONG mSize = 0;
    void* mpData = nullptr;

    void init(ULONG size)
    {
        mSize = size;
        mpData = nullptr;
    }
};
