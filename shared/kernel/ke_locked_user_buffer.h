// A client's buffer locked into system space, with a use count so that the real-time thread can
// work in it while another thread unmaps it.
#pragma once

#include "platform/kernel.h"

class KeLockedUserBuffer {
public:
    void init();

    // Passive level. Locks the pages for modify access, probing them as memory of the given
    // mode: UserMode for an address that came from a user process, KernelMode for pool. Answers
    // the system address with the mapping's own use counted, or null.
    void* map(void* address, ULONG length, KPROCESSOR_MODE mode);

    // Real-time thread. The address with one more use, which the caller gives back with
    // release; null when the buffer is not mapped, and then nothing is to be released.
    void* acquire();
    void release();

    // Passive level. Drops the mapping's use and waits, without limit, until every other use
    // has been released before it unlocks the pages.
    void unmap();

    bool isMapped() const { return mpMdl != nullptr; }

private:
    void* volatile mpSystemAddress;
    volatile LONG mUseCount;
    PMDL mpMdl;
    KEVENT mReleased;
};
