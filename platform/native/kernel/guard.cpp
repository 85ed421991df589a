// The simulated kernel raises a status as a C++ exception; driver code is built with exceptions
// natively, so the guard is an ordinary handler for exactly that type.
#include "platform/guard.h"

#include "kxsim/raise.h"

bool kxGuard(void (*step)(void*), void* context)
{
    try {
        step(context);
        return true;
    } catch (const kxsim::RaisedStatus&) {
        return false;
    }
}
