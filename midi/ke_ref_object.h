// The reference count of the driver's interface objects. The last release destroys the whole
// object through its virtual destructor, which frees it from non-paged pool.
#pragma once

#include "shared/kernel/ke_atomic_counter.h"

class KeRefObject : public KxPoolObject {
public:
    KeRefObject() = default;
    KeRefObject(const KeRefObject&) = delete;
    KeRefObject& operator=(const KeRefObject&) = delete;
    virtual ~KeRefObject() = default;

    // Any IRQL; answer the new count.
    LONG addRef() { return mRefs.increment(); }
    LONG release()
    {
        LONG count = mRefs.decrement();
        if (count == 0)
            delete this;
        return count;
    }

private:
    KeAtomicCounter mRefs;
};

// IUnknown's AddRef and Release of the driver's interface objects.
#define KX_REF_OBJECT_UNKNOWN                                                                      \
    STDMETHODIMP_(ULONG) AddRef() override                                                         \
    {                                                                                              \
        return static_cast<ULONG>(addRef());                                                       \
    }                                                                                              \
    STDMETHODIMP_(ULONG) Release() override                                                        \
    {                                                                                              \
        return static_cast<ULONG>(release());                                                      \
    }
