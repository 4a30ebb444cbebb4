// The scanner's system clock.
//
// The device backend reads and sets the system clock (gettimeofday,
// settimeofday). The recording backend (layer "clock") reads the real clock
// but never sets it: it records the time it was asked to set. Both return 0
// on success and -1 with errno set on failure.
#pragma once

#include <sys/time.h>

int scn_clock_gettimeofday(struct timeval* tv);
int scn_clock_settimeofday(const struct timeval* tv);
