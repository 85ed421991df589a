// The root of the user-mode class library: a reference count and a few overridable questions.
#pragma once

#include <cstdint>

// Owned by its creator until somebody retains it; deletes itself when the last retain is
// released. Objects of this library are used by one thread at a time and take no lock.
class KxObject {
public:
    KxObject() = default;
    KxObject(const KxObject&) : mReferences(0) {}
    KxObject& operator=(const KxObject&) { return *this; }

    // Ordering against another object: 0 when equal. The root treats everything as equal.
    virtual int32_t compare(const KxObject* other) const;
    virtual void notify(uint32_t code, uint32_t value);
    virtual ~KxObject() = default;
    // Whether the object answers to a key; the root answers to every key.
    virtual bool matches(const void* key) const;

    void retain() { ++mReferences; }
    // Deletes the object when the count reaches exactly 0; a release below 0 only counts down.
    void release();
    int32_t references() const { return mReferences; }

private:
    int32_t mReferences = 0;
};
