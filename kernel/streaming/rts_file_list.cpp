// Publication of the attached files to the real-time side without a lock.
#include "kernel/streaming/rts_file_list.h"

namespace {

constexpr LONGLONG kReaderPollInterval = -10000; // 1 ms, relative

} // namespace

void KxRtsFileList::init()
{
    mCopies[0].clear();
    mCopies[1].clear();
    mReaders[0] = 0;
    mReaders[1] = 0;
    mPublished = 0;
}

// A reader counts itself in a copy, then checks that the copy is still the published one; a copy
// that was replaced meanwhile is left again, so a reader only walks a copy that was published
// when it counted itself in, and the publisher waits for that count.
KeObjectList* KxRtsFileList::acquire()
{
    for (;;) {
        LONG copy = InterlockedCompareExchange(&mPublished, 0, 0);
        InterlockedIncrement(&mReaders[copy]);
        if (InterlockedCompareExchange(&mPublished, 0, 0) == copy) {
            return &mCopies[copy];
        }
        InterlockedDecrement(&mReaders[copy]);
    }
}

void KxRtsFileList::release(KeObjectList* copy)
{
    InterlockedDecrement(&mReaders[copy == &mCopies[0] ? 0 : 1]);
}

void KxRtsFileList::waitForReaders(LONG copy)
{
    LARGE_INTEGER interval;
    interval.QuadPart = kReaderPollInterval;
    while (InterlockedCompareExchange(&mReaders[copy], 0, 0) != 0) {
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
}

void KxRtsFileList::copyList(KeObjectList& destination, const KeObjectList& source)
{
    destination.clear();
    for (LONG i = 0; i < source.count(); ++i) {
        destination.add(source.at(i));
    }
}

void KxRtsFileList::publish(const KeObjectList& files)
{
    LONG old = InterlockedCompareExchange(&mPublished, 0, 0);
    LONG next = 1 - old;
    // A reader that lost its check may still be counted in the unpublished copy for a moment.
    waitForReaders(next);
    copyList(mCopies[next], files);
    InterlockedExchange(&mPublished, next);
    waitForReaders(old);
    mCopies[old].clear();
}

void KxRtsFileList::clear()
{
    KeObjectList empty;
    publish(empty);
}
