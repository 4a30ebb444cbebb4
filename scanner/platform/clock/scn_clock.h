// The scanner's system clock.
//
// The device backend reads and sets the system clock (gettimeofday,
// settimeofday); below a root prefix (KR_ROOT) it only reads it, and setting
// fails with EPERM, so a sandboxed run never re-clocks its machine. The recording backend (layer "clock") reads the real clock
// but never sets it: it records the time it was asked to set. Both return 0
// on success and -1 with errno set on failure.
#pragma once

#include <sys/time.h>

int scn_clock_gettimeofday(struct timeval* tv);
int scn_clock_settimeofday(const struct timeval* tv);
