// The real-time side's copy of a device's attached files. The real-time thread and the completion
// routines never walk the device's own list, which the attach and detach paths change under the
// device mutex: they walk one of two copies, the one last published, and count themselves in it.
// A publisher fills the other copy, publishes it and waits until no reader is left in the old one,
// so once publish returns no real-time code can reach a file that the new copy lacks.
#pragma once

#include "platform/kernel.h"
#include "shared/kernel/ke_object.h"

class KxRtsFileList {
public:
    KxRtsFileList() = default;
    // The copies hold references but own nothing: leaving destroys no file.
    ~KxRtsFileList()
    {
        mCopies[0].clear();
        mCopies[1].clear();
    }
    KxRtsFileList(const KxRtsFileList&) = delete;
    KxRtsFileList& operator=(const KxRtsFileList&) = delete;

    void init();

    // PASSIVE_LEVEL, under the device mutex, never on a thread that holds a view. Waits (in 1 ms
    // steps) for the readers of the copy it replaces.
    void publish(const KeObjectList& files);
    // Empties both copies; PASSIVE_LEVEL, like publish.
    void clear();

    // Any level up to DISPATCH_LEVEL; never waits and takes no lock.
    KeObjectList* acquire();
    void release(KeObjectList* copy);

private:
    void waitForReaders(LONG copy);
    static void copyList(KeObjectList& destination, const KeObjectList& source);

    KeObjectList mCopies[2];
    volatile LONG mReaders[2];
    volatile LONG mPublished; // 0 or 1
};

// One walk of the published copy.
class KxRtsFileView {
public:
    explicit KxRtsFileView(KxRtsFileList& list) : mList(list), mpCopy(list.acquire()) {}
    ~KxRtsFileView() { mList.release(mpCopy); }
    KxRtsFileView(const KxRtsFileView&) = delete;
    KxRtsFileView& operator=(const KxRtsFileView&) = delete;

    KeObjectList& files() const { return *mpCopy; }

private:
    KxRtsFileList& mList;
    KeObjectList* mpCopy;
};
