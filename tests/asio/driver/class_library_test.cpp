#include "asio/driver/kx_collection.h"
#include "asio/driver/kx_string.h"
#include "asio/driver/stopwatch.h"

#include "kxsim/world.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts its deletions, so that tests see who owns it.
class Counted : public KxObject {
public:
    explicit Counted(int* deleted) : mDeleted(deleted) {}
    ~Counted() override { ++*mDeleted; }

private:
    int* mDeleted;
};

TEST(KxStringTest, NullTextsGiveTheEmptyString)
{
    KxString fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.c_str(), "");
    EXPECT_EQ(fromNull.length(), 0);
    EXPECT_EQ(fromNull.capacity(), 33u);

    KxString text("abc");
    text.assign(static_cast<const char*>(nullptr));
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_TRUE(text.isEmpty());
    text.append(nullptr);
    EXPECT_STREQ(text.c_str(), "");
}

TEST(KxStringTest, SetLengthCutsOrPadsWithSpaces)
{
    KxString ab("ab");
    ab.setLength(5);
    EXPECT_STREQ(ab.c_str(), "ab   ");
    EXPECT_EQ(ab.length(), 5);

    KxString abc("abc");
    abc.setLength(1);
    EXPECT_STREQ(abc.c_str(), "a");
    abc.setLength(-4);
    EXPECT_STREQ(abc.c_str(), "");
}

TEST(KxStringTest, CompareAnswersMinusOneZeroOrOne)
{
    struct Case {
        const char* left;
        const char* right;
        int32_t order;
    };
    for (Case c : {Case{"abc", "abd", -1}, Case{"abc", "abc", 0}, Case{"b", "a", 1}}) {
        KxString left(c.left), right(c.right);
        EXPECT_EQ(left.compare(&right), c.order) << c.left << " vs " << c.right;
    }
    KxObject notAString;
    EXPECT_EQ(KxString("a").compare(&notAString), 0);
}

TEST(KxStringTest, StorageGrowsByTheStatedSteps)
{
    KxString text("abc"); // 3 + 33 bytes
    text.assign(std::string(35, 'x').c_str());
    EXPECT_EQ(text.capacity(), 36u); // fits: reused
    text.assign(std::string(36, 'y').c_str());
    EXPECT_EQ(text.capacity(), 69u); // 36 + 33
    text.append(std::string(40, 'z').c_str());
    EXPECT_EQ(text.capacity(), 36u + 40u + 3u);
    EXPECT_EQ(text.length(), 76);
    EXPECT_EQ(std::string(text.c_str()), std::string(36, 'y') + std::string(40, 'z'));
}

TEST(KxStringTest, AppendAndAssignOfItsOwnTextKeepTheText)
{
    KxString text("abcdefghijklmnopqrstuvwxyz0123456"); // 33 characters: the next append grows
    text.append(text.c_str());
    EXPECT_EQ(std::string(text.c_str()),
              "abcdefghijklmnopqrstuvwxyz0123456abcdefghijklmnopqrstuvwxyz0123456");
    text.assign(text.c_str() + 61);
    EXPECT_STREQ(text.c_str(), "23456");
}

TEST(KxStringTest, FillConstructorAndUpperCase)
{
    KxString dashes('-', 4);
    EXPECT_STREQ(dashes.c_str(), "----");
    EXPECT_EQ(dashes.capacity(), 37u);
    EXPECT_EQ(KxString('\0', 4).length(), 0);
    EXPECT_EQ(KxString('x', -1).length(), 0);

    KxString mixed("Out 3 \xE9");
    mixed.toUpper();
    EXPECT_STREQ(mixed.c_str(), "OUT 3 \xE9");
}

TEST(KxStringTest, FormattingIsCutToItsBuffer)
{
    KxString text;
    text.format("%s %d", "In", 7);
    EXPECT_STREQ(text.c_str(), "In 7");

    std::string huge(5000, 'q');
    text.format("%s!", huge.c_str());
    EXPECT_EQ(text.length(), 2047);

    char small[8];
    EXPECT_EQ(formatToBuffer(small, sizeof small, "%d-%d", 12345, 67890), 7);
    EXPECT_STREQ(small, "12345-6");
}

TEST(KxCollectionTest, GrowsFromFiveByDoubling)
{
    int deleted = 0;
    KxCollection items;
    EXPECT_EQ(items.capacity(), 5);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(items.add(new Counted(&deleted)));
    EXPECT_EQ(items.capacity(), 10);
    EXPECT_EQ(items.count(), 6);
    EXPECT_FALSE(items.add(nullptr));

    items.grow(3); // not a growth: five more
    EXPECT_EQ(items.capacity(), 15);
    EXPECT_EQ(items.count(), 6);
}

TEST(KxCollectionTest, RefusesObjectsOnceFullAtTheLargestCapacity)
{
    int deleted = 0;
    Counted kept(&deleted);
    kept.retain(); // owned here, never by the collection
    {
        KxCollection items;
        int added = 0;
        while (items.add(&kept))
            ++added;
        EXPECT_EQ(added, 40960);
        EXPECT_EQ(items.capacity(), 40960);
        EXPECT_EQ(kept.references(), 1 + 40960);
    }
    EXPECT_EQ(kept.references(), 1);
    EXPECT_EQ(deleted, 0);
}

TEST(KxCollectionTest, RemovingMovesLaterItemsDown)
{
    int deleted = 0;
    KxCollection items;
    Counted* a = new Counted(&deleted);
    Counted* b = new Counted(&deleted);
    Counted* c = new Counted(&deleted);
    items.add(a);
    items.add(b);
    items.add(c);

    items.remove(a);
    EXPECT_EQ(deleted, 1); // its only owner let it go
    EXPECT_EQ(items.itemAt(0), b);
    EXPECT_EQ(items.itemAt(1), c);
    EXPECT_EQ(items.itemAt(2), nullptr);
    EXPECT_EQ(items.count(), 2);
    EXPECT_EQ(items.indexOf(c), 1);
    EXPECT_EQ(items.indexOf(a), -1);
    EXPECT_EQ(items.itemAt(-1), nullptr);
}

TEST(KxCollectionTest, TheSameObjectTwiceIsHeldTwice)
{
    int deleted = 0;
    auto* twice = new Counted(&deleted);
    {
        KxCollection items;
        items.add(twice);
        items.add(twice);
        EXPECT_EQ(twice->references(), 2);
        items.remove(twice);
        EXPECT_EQ(items.count(), 1);
        EXPECT_TRUE(items.contains(twice));
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1); // the collection's end released the last entry
}

TEST(KxCollectionTest, KeysFindTheFirstMatchingItem)
{
    int deleted = 0;
    KxCollection items;
    auto* first = new Counted(&deleted);
    items.add(first);
    items.add(new Counted(&deleted));
    int key = 0;
    EXPECT_EQ(items.indexOfKey(&key), 0);
    EXPECT_EQ(items.findByKey(&key), first);
    EXPECT_EQ(items.indexOfKey(nullptr), -1);
    EXPECT_EQ(items.findByKey(nullptr), nullptr);
    items.removeAll();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(items.count(), 0);
}

TEST(StopwatchTest, NamedWatchReportsOnlyFromItsThreshold)
{
    kxsim::World world;
    {
        Stopwatch quick;
        quick.start("quick", 1000);
        world.runFor(0);
    }
    EXPECT_FALSE(world.logContains("quick used"));
    {
        Stopwatch slow;
        slow.start("slow", 1000);
        world.runFor(1);
    }
    EXPECT_TRUE(world.logContains("slow used 1000 us"));
    world.clearLog();
    {
        Stopwatch unnamed;
        world.runFor(5);
    }
    EXPECT_FALSE(world.logContains(" used "));
}

TEST(StopwatchTest, LapsMeasureVirtualTime)
{
    kxsim::World world;
    Stopwatch watch;
    world.runFor(7);
    EXPECT_EQ(watch.lap(), 7000u);
    world.runFor(2);
    EXPECT_EQ(watch.lap(), 2000u);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    world.runFor(3);
    EXPECT_EQ(watch.elapsedSince(now.QuadPart), 3000u);
}

} // namespace
