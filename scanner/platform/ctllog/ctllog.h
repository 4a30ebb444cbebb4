// Scanner event log.
//
// create_expand_data() fills a caller-provided, zeroed record of at least 16
// bytes with three detail values and a place number and returns it as the
// data of put_logif_log(), which records one event. Callers pass either such
// a record with length 16 or no data with length -1; they rely on nothing the
// event log returns. The device backend writes each event to the system log
// (syslog, facility LOG_USER); the recording backend (layer "ctllog") appends
// one line per event that tests read back with ctllog_parse_line().
#pragma once

#include <cstdint>
#include <string>

// The event record: four 32-bit values (each value cut to 32 bits).
struct tag_exlog_fmt1_st {
  uint32_t value1;
  uint32_t value2;
  uint32_t value3;
  uint32_t place;
};
static_assert(sizeof(tag_exlog_fmt1_st) == 16);

constexpr long CTLLOG_RECORD_LENGTH = 16;
constexpr long CTLLOG_NO_DATA = -1;

char* create_expand_data(unsigned long value1, unsigned long value2, unsigned long value3, unsigned long place,
                         tag_exlog_fmt1_st* record);

long put_logif_log(unsigned short event, unsigned char kind, unsigned char klass, unsigned char source1,
                   unsigned char source2, unsigned char source3, char* data, long length);

// One recorded event, as the recording backend writes it.
struct ctllog_event {
  unsigned event = 0;
  unsigned kind = 0;
  unsigned klass = 0;
  unsigned source1 = 0, source2 = 0, source3 = 0;
  bool has_record = false;  // data given with length 16
  tag_exlog_fmt1_st record{};
  long length = 0;
};

// Parses one line of "<folder>/ctllog.log"; false when it is not an event line.
bool ctllog_parse_line(const std::string& line, ctllog_event* out);
