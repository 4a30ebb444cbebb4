// Setting the system clock from a date request.
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "powerstated.h"
#include "scn_clock.h"
#include "tmr_logger.h"

int powerstated_set_systime(long year, long month, long day, long hour, long minute, long second) {
  if (year < 1970 || year > 2038 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return POWERSTATED_ERR_RANGE;  // the day is not checked against the month

  struct tm tm {};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  tm.tm_isdst = -1;
  time_t when = mktime(&tm);
  // A date mktime cannot represent (or one before the epoch in this time
  // zone) is out of range rather than a clock set to 1969.
  if (when == static_cast<time_t>(-1) || when < 0) return POWERSTATED_ERR_RANGE;

  struct timeval old {};
  if (scn_clock_gettimeofday(&old) != 0) {
    powerstated_debug_printf(0, "powerstated_set_systime:gettimeodday failed.code=%ld\n", static_cast<long>(errno));
    return -1;
  }
  struct timeval now {};
  now.tv_sec = when;
  now.tv_usec = 0;
  if (scn_clock_settimeofday(&now) != 0) {
    powerstated_debug_printf(0, "powerstated_set_systime:setimeofday failed.code=%ld\n", static_cast<long>(errno));
    return -1;
  }
  powerstated_debug_printf(3, "powerstated_set_systime:gettimeofday(%08lx, %08lx) settimeofday(%08lx, %08lx)\n",
                           static_cast<unsigned long>(old.tv_sec), static_cast<unsigned long>(old.tv_usec),
                           static_cast<unsigned long>(now.tv_sec), static_cast<unsigned long>(now.tv_usec));

  char text[LOG_MAINTE_TEXT_SIZE] = {};
  std::snprintf(text, sizeof(text), "%08lx %08lx %08lx %08lx", static_cast<unsigned long>(old.tv_sec),
                static_cast<unsigned long>(old.tv_usec), static_cast<unsigned long>(now.tv_sec),
                static_cast<unsigned long>(now.tv_usec));
  int rc = log_put_mainte_data(48, 144, 0, 4, 0, 0x2C000000, 2, text);
  if (rc != 0) {
    powerstated_debug_printf(0, "powerstated_set_systime:log_put_mainte_data failed.code=%ld\n",
                             static_cast<long>(errno));
    return rc;
  }
  rc = logctl_set_timestamp(&now);
  if (rc != 0) {
    powerstated_debug_printf(0, "powerstated_set_systime:logctl_set_timestamp failed.code=%ld\n",
                             static_cast<long>(errno));
    return rc;
  }
  return 0;
}
