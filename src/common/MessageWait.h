// Waiting on a handle from a thread that owns windows.
#pragma once

#include <windows.h>

namespace qv {

// Waits until `handle` is signalled while serving the calling thread's
// messages, so that a thread with windows stays responsive.
void WaitServingMessages(HANDLE handle);

}  // namespace qv
