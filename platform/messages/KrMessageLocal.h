// Delivery inside one process, between the client functions and this
// process's KrMessageServer (internal to kr_messages).
#pragma once

#include "KrMessageFrame.h"

namespace kr::messages::detail {

// When this process has a listening server and the caller runs on its thread,
// dispatches `frame` there and returns true: a question runs its handler at
// once (the reply into *reply, its status into *status); an event is queued
// on the event loop (*status 0). Otherwise returns false.
bool dispatchLocally(const KrFrame& frame, KrAppleEvent* reply, int* status);

}  // namespace kr::messages::detail
