// The kernel helper objects: lists that own references, the bounded descriptor reader and the
// counted string, at the edges where callers depend on them.
#include "shared/kernel/ke_byte_reader.h"
#include "shared/kernel/ke_object.h"
#include "shared/kernel/ke_unicode_string.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts its destructions, so a test sees which entries a list destroyed.
class Tracked : public KeObject {
public:
    // The object starts with a reference count of 0; each list that takes it adds one.
    explicit Tracked(int* destroyed) : mDestroyed(destroyed) {}
    ~Tracked() override { ++*mDestroyed; }

private:
    // Points to a counter that the object does not own, and which must outlive it because the
    // destructor writes to it.
    int* mDestroyed;
};

class KernelObjects : public ::testing::Test {
protected:
    kxsim::World world{11};
    int destroyed = 0;

    // The caller owns the result until a list takes it, so a test that keeps an object out of the
    // lists ends it with destroy(). The result is null when the allocation fails.
    Tracked* make() { return new Tracked(&destroyed); }
};

TEST_F(KernelObjects, FullListRefusesTheSixtyFifthAndTakesNoReference)
{
    KeObjectList list;
    std::vector<Tracked*> objects;
    for (int i = 0; i < KeObjectList::kCapacity; ++i) {
        // Remembered before the add, so the pointer is at hand whether or not the list accepts it.
        objects.push_back(make());
        ASSERT_TRUE(list.add(objects.back()));
    }
    Tracked* extra = make();
    EXPECT_FALSE(list.add(extra));
    // A refused add leaves the count at 0, so the object still belongs to the caller, who destroys
    // it below.
    EXPECT_EQ(extra->refCount(), 0);
    EXPECT_EQ(list.count(), 64);
    // The valid indexes are 0 to 63; one past the end and a negative index both give null.
    EXPECT_EQ(list.at(64), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_FALSE(list.add(nullptr));
    extra->destroy();
}

TEST_F(KernelObjects, RemovingTheMiddleEntryKeepsTheOrderAndDoesNotDelete)
{
    KeObjectList list;
    Tracked* a = make();
    Tracked* b = make();
    Tracked* c = make();
    list.add(a);
    list.add(b);
    list.add(c);
    // remove() gives up the list's reference but does not destroy, even when the count falls to 0.
    // The returned pointer is the caller's to destroy.
    EXPECT_EQ(list.remove(b), b);
    EXPECT_EQ(list.at(0), a);
    // The entries behind the gap move up: c goes from index 2 to index 1.
    EXPECT_EQ(list.at(1), c);
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(b->refCount(), 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(list.remove(b), nullptr);
    b->destroy();
}

TEST_F(KernelObjects, ObjectInTwoListsSurvivesTheFirstDeleteAll)
{
    auto* first = new KeObjectList;
    auto* second = new KeObjectList;
    Tracked* shared = make();
    first->add(shared);
    second->add(shared);
    // Two lists hold the object, so its count is 2. The first deleteAll() lowers it to 1 and the
    // second to 0, which destroys it.
    first->deleteAll();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared->refCount(), 1);
    EXPECT_EQ(first->count(), 0);
    second->deleteAll();
    EXPECT_EQ(destroyed, 1);
    delete first;
    delete second;
}

TEST_F(KernelObjects, ListDestroysWhatItAloneHolds)
{
    Tracked* kept = make();
    Tracked* stranger = make();
    {
        KeObjectList list;
        list.add(make());
        list.add(kept);
        // The list's reference and this one make 2, so the end of the list leaves 1 and the object
        // lives on. The unnamed entry above has only the list's reference and is destroyed.
        kept->addRef();
        list.removeAndDelete(stranger);
        EXPECT_EQ(destroyed, 0) << "an object not in the list is left alone";
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept->refCount(), 1);
    kept->destroy();
    stranger->destroy();
}

TEST_F(KernelObjects, FailedAllocationYieldsNullWithoutConstruction)
{
    // The next allocation fails. The new expression then yields null without running the
    // constructor, so nothing is written through a null object.
    world.failAllocation(1);
    EXPECT_EQ(make(), nullptr);
    // A request for zero bytes still gives a block with at least one readable byte, which is 0.
    void* block = kxAllocZeroed(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(*static_cast<UCHAR*>(block), 0);
    kxDelete(block);
    kxDelete(nullptr);
    kxFreeAligned(nullptr);
}

TEST(KernelByteReader, StopsAtTheEndAndLeavesTheRestUnwritten)
{
    const UCHAR bytes[] = {0x10, 0x20, 0x30};
    KeByteReader reader(bytes, sizeof(bytes));
    EXPECT_EQ(reader.peek(2), 0x30);
    // Index 3 is one past the three bytes and reads as 0, which a caller cannot tell from a real
    // zero.
    EXPECT_EQ(reader.peek(3), 0);
    reader.skip(2);
    // Starts with its bits set, so a high byte of 0 shows that the reader wrote it. The last byte,
    // 0x30, becomes the low byte.
    USHORT word = 0xFFFF;
    reader.readU16(&word);
    EXPECT_EQ(word, 0x0030) << "a missing high byte counts as 0";
    UCHAR untouched = 0x77;
    // With nothing left the target keeps its value, so callers must set a default before they
    // read.
    reader.readU8(&untouched);
    EXPECT_EQ(untouched, 0x77);
    reader.attach(bytes, sizeof(bytes));
    // A skip past the end stops at the end: 100 moves the position by 3.
    reader.skip(100);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(reader.getSize() - reader.remaining(), 3u);
}

std::u16string text(const KeUnicodeString& string)
{
    // length() counts bytes and a character takes two, so 6 bytes give three characters. The
    // length is passed explicitly, so no terminating zero is needed.
    return {reinterpret_cast<const char16_t*>(string.buffer()), string.length() / 2u};
}

TEST_F(KernelObjects, UnicodeStringLimitsItsSizeAndRefusesWhatDoesNotFit)
{
    // 40000 characters of two bytes would need 80000 bytes, more than a 16-bit length can express,
    // so the size is held at 0xFFFF.
    KeUnicodeString large(40000);
    EXPECT_EQ(large.maximumLength(), 0xFFFF);

    KeUnicodeString small(2);
    small.assign(L"abc");
    EXPECT_EQ(text(small), u"abc");
    small.append(L"defgh");
    EXPECT_EQ(text(small), u"abc") << "an append that does not fit leaves the string";
    // The number replaces the text, and 0 gives one digit, not an empty string. The hexadecimal
    // form of 4096 is 1000, without a prefix.
    small.setDecimal(0);
    EXPECT_EQ(text(small), u"0");
    small.setHex(4096);
    EXPECT_EQ(text(small), u"1000");

    // The string's buffer cannot be allocated. The object stays usable as an empty string, and
    // later assignments change nothing.
    world.failAllocation(1);
    KeUnicodeString none(10);
    EXPECT_EQ(none.maximumLength(), 0);
    none.assign(L"x");
    none.setDecimal(5);
    EXPECT_EQ(none.length(), 0);
}

} // namespace
