// An interlocked counter object. Its users rely on each answer being the result of their own
// operation, so the new value is taken from the interlocked operation, never read afterwards.
#pragma once

#include "shared/kernel/ke_object.h"

class KeAtomicCounter : public KxPoolObject {
public:
    KeAtomicCounter() = default;
    KeAtomicCounter(const KeAtomicCounter&) = delete;
    KeAtomicCounter& operator=(const KeAtomicCounter&) = delete;
    virtual ~KeAtomicCounter() = default;

    // Full barriers; answer the new value.
    LONG increment() { return InterlockedIncrement(&mCount); }
    LONG decrement() { return InterlockedDecrement(&mCount); }

    // A plain store, for when no other side is counting.
    void reset() { mCount = 0; }
    LONG value() const { return mCount; }

private:
    volatile LONG mCount = 0;
};
