#include "asio/driver/named_mutex.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr char kName[] = "KxDeviceMutex_7";

class MutexTest : public ::testing::Test {
protected:
    // Runs `body` on a second thread of the machine and waits for it to end.
    void onOtherThread(std::function<void()> body)
    {
        PKTHREAD thread = world.startThread(std::move(body));
        ASSERT_TRUE(world.runUntil([&] { return world.finished(thread); }, 60000));
    }

    kxsim::World world;
};

TEST_F(MutexTest, OwnerReentersWithoutDepth)
{
    Mutex mutex;
    ASSERT_TRUE(mutex.create(kName, false, false));
    EXPECT_EQ(mutex.lock(INFINITE), Mutex::kTaken);
    EXPECT_EQ(mutex.lock(0), Mutex::kTaken);

    Mutex::LockResult seen = Mutex::kError;
    Mutex other;
    ASSERT_TRUE(other.create(kName, false, false));
    onOtherThread([&] { seen = other.lock(50); });
    EXPECT_EQ(seen, Mutex::kTimeout);

    mutex.unlock(); // one unlock releases both locks
    onOtherThread([&] {
        seen = other.lock(0);
        other.unlock();
    });
    EXPECT_EQ(seen, Mutex::kTaken);
    mutex.unlock(); // no longer the owner: nothing happens
}

TEST_F(MutexTest, TimeoutPassesInVirtualTime)
{
    Mutex mutex;
    ASSERT_TRUE(mutex.create(kName, false, false));
    ASSERT_EQ(mutex.lock(INFINITE), Mutex::kTaken);
    Mutex other;
    ASSERT_TRUE(other.create(kName, false, false));
    int64_t started = world.now();
    int64_t ended = 0;
    Mutex::LockResult seen = Mutex::kError;
    onOtherThread([&] {
        seen = other.lock(20000);
        ended = world.now();
    });
    EXPECT_EQ(seen, Mutex::kTimeout);
    EXPECT_EQ(ended - started, 20000 * 10000LL);
    mutex.unlock();
}

TEST_F(MutexTest, UnlockFromAnotherThreadLeavesTheMutexHeld)
{
    Mutex mutex;
    ASSERT_TRUE(mutex.create(kName, false, false));
    ASSERT_EQ(mutex.lock(INFINITE), Mutex::kTaken);
    Mutex::LockResult seen = Mutex::kError;
    Mutex other;
    ASSERT_TRUE(other.create(kName, false, false));
    onOtherThread([&] {
        mutex.unlock();
        other.unlock();
        seen = other.lock(0);
    });
    EXPECT_EQ(seen, Mutex::kTimeout);
    EXPECT_EQ(mutex.lock(0), Mutex::kTaken);
    mutex.unlock();
}

TEST_F(MutexTest, CreateIsRefusedWhileAHandleIsHeld)
{
    Mutex mutex;
    EXPECT_EQ(mutex.lock(0), Mutex::kError);
    ASSERT_TRUE(mutex.create(kName, false, false));
    EXPECT_FALSE(mutex.create("KxDeviceMutex_8", false, false));
    EXPECT_EQ(mutex.lock(0), Mutex::kTaken); // still the first mutex
    mutex.unlock();

    Mutex exclusive;
    EXPECT_FALSE(exclusive.create(kName, false, true));
    EXPECT_FALSE(exclusive.isOpen());
    EXPECT_TRUE(exclusive.create("KxDeviceMutex_9", false, true));
    mutex.close();
    EXPECT_EQ(mutex.lock(0), Mutex::kError);
}

TEST_F(MutexTest, InitialOwnerOnlyForTheCreator)
{
    Mutex creator;
    ASSERT_TRUE(creator.create(kName, true, false));
    Mutex::LockResult seen = Mutex::kError;
    Mutex late;
    onOtherThread([&] {
        // Opens the existing mutex: the owner stays the creator's thread.
        ASSERT_TRUE(late.create(kName, true, false));
        seen = late.lock(0);
    });
    EXPECT_EQ(seen, Mutex::kTimeout);
    creator.unlock();
    onOtherThread([&] {
        seen = late.lock(0);
        late.unlock();
    });
    EXPECT_EQ(seen, Mutex::kTaken);
}

} // namespace
