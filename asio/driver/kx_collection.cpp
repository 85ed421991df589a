#include "asio/driver/kx_collection.h"

#include <climits>
#include <cstring>
#include <new>

KxCollection::KxCollection()
    : mCapacity(kInitialCapacity), mItems(new KxObject*[kInitialCapacity]())
{}

KxCollection::~KxCollection()
{
    removeAll();
    delete[] mItems;
}

bool KxCollection::add(KxObject* object)
{
    if (!object)
        return false;
    if (mCount == mCapacity) {
        if (mCapacity > kLargestGrowable)
            return false;
        grow(mCapacity <= INT32_MAX / 2 ? mCapacity * 2 : 0x7FFF);
    }
    mItems[mCount++] = object;
    object->retain();
    return true;
}

// The entry is unlinked before the release, so that a destructor that looks at the collection
// finds it consistent.
void KxCollection::remove(KxObject* object)
{
    int32_t index = indexOf(object);
    if (index < 0)
        return;
    memmove(&mItems[index], &mItems[index + 1], sizeof(KxObject*) * (mCount - index - 1));
    mItems[--mCount] = nullptr;
    object->release();
}

void KxCollection::removeAll()
{
    for (int32_t i = 0; i < mCapacity; ++i) {
        KxObject* object = mItems[i];
        mItems[i] = nullptr;
        if (object)
            object->release();
    }
    mCount = 0;
}

int32_t KxCollection::indexOfKey(const void* key) const
{
    if (!key)
        return -1;
    for (int32_t i = 0; i < mCount; ++i) {
        if (mItems[i]->matches(key))
            return i;
    }
    return -1;
}

KxObject* KxCollection::findByKey(const void* key) const
{
    return itemAt(indexOfKey(key));
}

bool KxCollection::contains(const KxObject* object) const
{
    return indexOf(object) >= 0;
}

int32_t KxCollection::indexOf(const KxObject* object) const
{
    if (!object)
        return -1;
    for (int32_t i = 0; i < mCount; ++i) {
        if (mItems[i] == object)
            return i;
    }
    return -1;
}

KxObject* KxCollection::itemAt(int32_t index) const
{
    return index < 0 || index >= mCount ? nullptr : mItems[index];
}

void KxCollection::grow(int32_t capacity)
{
    if (capacity <= mCapacity)
        capacity = mCapacity + 5;
    auto* fresh = new KxObject*[static_cast<size_t>(capacity)]();
    memcpy(fresh, mItems, sizeof(KxObject*) * mCount);
    delete[] mItems;
    mItems = fresh;
    mCapacity = capacity;
}
