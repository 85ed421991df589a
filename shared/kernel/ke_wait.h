// Waits with a timeout in milliseconds that refuse to block where blocking is not allowed.
#pragma once

#include "platform/kernel.h"

// A negative timeout waits without limit, 0 polls. Above PASSIVE_LEVEL only a poll at
// DISPATCH_LEVEL is allowed; anything else logs the level, timeout and id and answers
// STATUS_SUCCESS without waiting. Otherwise answers the wait's status (STATUS_TIMEOUT when the
// time ran out). The id only tells the log lines apart.
NTSTATUS KeWaitForEvent(PVOID object, LONG timeoutMs, LONG id);

// At raised level returns at once through the rule above.
void KeSleep(LONG milliseconds);
