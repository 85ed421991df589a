// The allocation base of kernel classes and the reference-counted objects that live in lists.
#pragma once

#include "shared/kernel/ke_alloc.h"

// Kernel classes allocate through their class, never through the global operator new: a failed
// allocation makes new yield null without constructing, and every caller tests the result.
struct KxPoolObject {
    static void* operator new(size_t size) noexcept { return kxAllocZeroed(size); }
    static void* operator new[](size_t size) noexcept { return kxAllocZeroed(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { kxDelete(block); }
    static void operator delete[](void* block) noexcept { kxDelete(block); }
};

// Not synchronised: the owner serialises access (the device mutex, or a single thread). The count
// starts at 0; the first list that takes the object adds the first reference. Releasing never
// deletes: whoever removes the last list entry decides.
class KeObject : public KxPoolObject {
public:
    KeObject() = default;
    KeObject(const KeObject&) = delete;
    KeObject& operator=(const KeObject&) = delete;
    virtual ~KeObject() = default;

    virtual bool isUnreferenced() const { return mRefCount <= 0; }

    // Destructs the object and frees its memory.
    void destroy() { delete this; }

    void addRef() { ++mRefCount; }
    void release() { --mRefCount; }
    LONG refCount() const { return mRefCount; }

private:
    LONG mRefCount = 0;
};

// A fixed list of at most 64 objects, with no allocation of its own. Each entry holds one
// reference on its object. Not synchronised.
class KeObjectList : public KeObject {
public:
    static constexpr LONG kCapacity = 64;

    KeObjectList() = default;
    ~KeObjectList() override { deleteAll(); }

    // False for null or a full list; the same object may be added twice.
    bool add(KeObject* object);
    KeObject* at(LONG index) const;
    bool contains(const KeObject* object) const;
    LONG count() const { return mCount; }

    // Takes out the first entry equal to the object, keeping the order of the others, and
    // releases it; answers the object (not deleted), or null when it was not in the list.
    KeObject* remove(KeObject* object);
    // As remove, then destroys the object when no reference is left.
    void removeAndDelete(KeObject* object);
    // Releases every entry without deleting any.
    void clear();
    // Releases every entry and destroys those left unreferenced.
    void deleteAll();

private:
    LONG indexOf(const KeObject* object) const;

    LONG mCount = 0;
    KeObject* mEntries[kCapacity] = {};
};
