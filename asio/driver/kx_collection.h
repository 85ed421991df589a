// A growable array of retained objects.
#pragma once

#include "asio/driver/kx_object.h"

#include <cstdint>

// Owns what it holds: adding retains, removing releases. Entries below the count are never null,
// entries from the count on always are. Allocation failure throws std::bad_alloc.
class KxCollection : public KxObject {
public:
    KxCollection();
    KxCollection(const KxCollection&) = delete;
    KxCollection& operator=(const KxCollection&) = delete;
    ~KxCollection() override;

    virtual int32_t count() const { return mCount; }
    // Refuses null, and refuses every object once a full collection has outgrown 32766 entries.
    virtual bool add(KxObject* object);
    // Takes out and releases the first entry that is `object`.
    virtual void remove(KxObject* object);
    virtual void removeAll();
    // The first item that matches `key`, -1 or null when none does (or the key is null).
    virtual int32_t indexOfKey(const void* key) const;
    virtual KxObject* findByKey(const void* key) const;
    virtual bool contains(const KxObject* object) const;
    virtual int32_t indexOf(const KxObject* object) const;

    KxObject* itemAt(int32_t index) const;
    // Reallocates to `capacity` entries, or to 5 more when that is not a growth.
    void grow(int32_t capacity);
    int32_t capacity() const { return mCapacity; }

private:
    static constexpr int32_t kInitialCapacity = 5;
    static constexpr int32_t kLargestGrowable = 32766;

    int32_t mCapacity = 0;
    int32_t mCount = 0;
    KxObject** mItems = nullptr;
};
