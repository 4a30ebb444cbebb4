// The logind power source: org.freedesktop.login1 on the system bus.
//
// - A delay inhibitor ("sleep", "delay") is held while nothing prepares for
//   sleep. PrepareForSleep(true) delivers can-sleep and then will-sleep;
//   allowPowerChange releases the delay inhibitor (the sleep goes ahead),
//   cancelPowerChange keeps it until the delay runs out, as logind cannot be
//   refused at that point. PrepareForSleep(false) delivers has-powered-on and
//   takes a new delay inhibitor.
// - setSleepBlocked holds a block inhibitor: logind refuses sleep requests
//   while it is held.
// - The Active property of this process's session gives the session changes.
//
// Start it on a thread with a Qt event loop: the bus's signals arrive on it.
#pragma once

#include <memory>

#include "KrPower.h"

namespace kr::power {

// Null when logind does not answer on the system bus (or there is no bus).
std::shared_ptr<KrPowerSource> makeLogindPowerSource();

}  // namespace kr::power
