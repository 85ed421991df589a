// Runs a step that may raise a structured exception (probing and locking a client's pages,
// mapping into a process) and tells whether it ran to its end.
#pragma once

// False when the step raised; whatever it had done up to the fault stays done, so a step should
// hold only what its caller can release.
bool kxGuard(void (*step)(void*), void* context);
