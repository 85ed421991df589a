#include "shared/kernel/ke_object.h"

bool KeObjectList::add(KeObject* object)
{
    if (!object || mCount >= kCapacity)
        return false;
    mEntries[mCount++] = object;
    object->addRef();
    return true;
}

KeObject* KeObjectList::at(LONG index) const
{
    if (index < 0 || index >= mCount)
        return nullptr;
    return mEntries[index];
}

bool KeObjectList::contains(const KeObject* object) const
{
    return object && indexOf(object) >= 0;
}

LONG KeObjectList::indexOf(const KeObject* object) const
{
    for (LONG i = 0; i < mCount; ++i) {
        if (mEntries[i] == object)
            return i;
    }
    return -1;
}

KeObject* KeObjectList::remove(KeObject* object)
{
    LONG index = object ? indexOf(object) : -1;
    if (index < 0)
        return nullptr;
    object->release();
    for (LONG i = index; i + 1 < mCount; ++i)
        mEntries[i] = mEntries[i + 1];
    mEntries[--mCount] = nullptr;
    return object;
}

void KeObjectList::removeAndDelete(KeObject* object)
{
    if (remove(object) && object->isUnreferenced())
        object->destroy();
}

void KeObjectList::clear()
{
    for (LONG i = 0; i < mCount; ++i) {
        if (mEntries[i])
            mEntries[i]->release();
    }
    for (KeObject*& entry : mEntries)
        entry = nullptr;
    mCount = 0;
}

void KeObjectList::deleteAll()
{
    for (LONG i = 0; i < mCount; ++i) {
        KeObject* object = mEntries[i];
        mEntries[i] = nullptr;
        if (!object)
            continue;
        object->release();
        if (object->isUnreferenced())
            object->destroy();
    }
    for (KeObject*& entry : mEntries)
        entry = nullptr;
    mCount = 0;
}
