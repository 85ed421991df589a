#include "asio/driver/kx_object.h"

int32_t KxObject::compare(const KxObject*) const
{
    return 0;
}

void KxObject::notify(uint32_t, uint32_t) {}

bool KxObject::matches(const void*) const
{
    return true;
}

void KxObject::release()
{
    if (--mReferences == 0)
        delete this;
}
