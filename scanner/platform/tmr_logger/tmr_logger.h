// Maintenance logger of the scanner.
//
// log_put_mainte_data() records one maintenance entry: seven 32-bit values
// and an optional text of at most 48 bytes (null for none); 0 on success.
// logctl_set_timestamp() tells the logger that the clock was set to `tv`;
// 0 on success. The device backend appends one text line per entry to
// "/var/scanner/app/log/mainte_data.log" below the root prefix (time-stamped
// with the clock at the time of the call, which is how the logger adopts a
// new clock); the recording backend (layer "tmr_logger") records the
// arguments. Neither keeps the text pointer after returning.
#pragma once

#include <sys/time.h>

#include <cstdint>

constexpr const char* LOG_MAINTE_DATA_FILE = "/var/scanner/app/log/mainte_data.log";
constexpr unsigned int LOG_MAINTE_TEXT_SIZE = 48;

int log_put_mainte_data(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint32_t value5,
                        uint32_t value6, uint32_t value7, const char* text);

int logctl_set_timestamp(const struct timeval* tv);
