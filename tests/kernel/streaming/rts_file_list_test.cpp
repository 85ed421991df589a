// The attached files' copy that the real-time side walks: a publisher that removes and frees
// files while a real-time thread walks the list, under many seeds of the scheduler.
#include "kernel/streaming/rts_file_list.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr LONG kAlive = 0x5AFE;

class Guarded : public KeObject {
public:
    ~Guarded() override { mState = 0; }
    volatile LONG mState = kAlive;
};

struct Walker {
    KxRtsFileList list;
    volatile LONG stop = 0;
    volatile LONG walks = 0;
    volatile LONG deadSeen = 0;
    volatile LONG running = 0;
};

void sleepMs(LONG ms)
{
    LARGE_INTEGER delay;
    delay.QuadPart = -10000LL * ms;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

// One pass per millisecond, as the real-time thread runs; every interlocked step lets the
// scheduler switch to the publisher in the middle of a walk.
VOID NTAPI walk(PVOID context)
{
    auto* walker = static_cast<Walker*>(context);
    InterlockedExchange(&walker->running, 1);
    while (!InterlockedCompareExchange(&walker->stop, 0, 0)) {
        {
            KxRtsFileView view(walker->list);
            for (LONG i = 0; i < view.files().count(); ++i) {
                auto* object = static_cast<Guarded*>(view.files().at(i));
                LONG before = object->mState;
                InterlockedIncrement(&walker->walks);
                if (before != kAlive || object->mState != kAlive) {
                    InterlockedIncrement(&walker->deadSeen);
                }
            }
        }
        sleepMs(1);
    }
    InterlockedExchange(&walker->running, 0);
}

class RtsFileList : public ::testing::TestWithParam<uint64_t> {
protected:
    kxsim::World world{GetParam()};
};

TEST_P(RtsFileList, WalkerNeverMeetsAFileFreedAfterItsRemovalWasPublished)
{
    auto* walker = new Walker;
    walker->list.init();
    HANDLE handle;
    ASSERT_EQ(
        PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, walk, walker),
        STATUS_SUCCESS);
    PVOID thread;
    ASSERT_EQ(ObReferenceObjectByHandle(handle, 0, *PsThreadType, KernelMode, &thread, nullptr),
              STATUS_SUCCESS);
    ZwClose(handle);

    KeObjectList files;
    for (int round = 0; round < 60; ++round) {
        std::vector<Guarded*> added;
        for (int i = 0; i < 3; ++i) {
            added.push_back(new Guarded);
            files.add(added.back());
        }
        walker->list.publish(files);
        if (round % 3 == 0) {
            sleepMs(1);
        }
        // Two leave and are freed at once, as a close does after the detach.
        for (int i = 0; i < 2; ++i) {
            files.remove(added[i]);
            walker->list.publish(files);
            added[i]->destroy();
        }
    }
    walker->list.clear();
    files.deleteAll();

    InterlockedExchange(&walker->stop, 1);
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ObDereferenceObject(thread);
    EXPECT_GT(walker->walks, 0);
    EXPECT_EQ(walker->deadSeen, 0);
    delete walker;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RtsFileList, ::testing::Values(1, 2, 3, 7, 11, 19, 42, 1234));

TEST(RtsFileListCopies, AViewShowsTheLastPublishedListAndKeepsItWhileHeld)
{
    kxsim::World world{8};
    KxRtsFileList list;
    list.init();
    KeObjectList files;
    Guarded first;
    Guarded second;
    files.add(&first);
    list.publish(files);
    {
        KxRtsFileView view(list);
        ASSERT_EQ(view.files().count(), 1);
        EXPECT_EQ(view.files().at(0), &first);
    }
    files.add(&second);
    list.publish(files);
    {
        KxRtsFileView view(list);
        EXPECT_EQ(view.files().count(), 2);
        EXPECT_EQ(view.files().at(1), &second);
    }
    files.clear();
}

} // namespace
