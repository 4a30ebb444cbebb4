#include "ctllog.h"

#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "scn_layer.h"

namespace {
constexpr const char* kLayer = "ctllog";
}

char* create_expand_data(unsigned long value1, unsigned long value2, unsigned long value3, unsigned long place,
                         tag_exlog_fmt1_st* record) {
  if (record == nullptr) return nullptr;
  record->value1 = static_cast<uint32_t>(value1);
  record->value2 = static_cast<uint32_t>(value2);
  record->value3 = static_cast<uint32_t>(value3);
  record->place = static_cast<uint32_t>(place);
  return reinterpret_cast<char*>(record);
}

long put_logif_log(unsigned short event, unsigned char kind, unsigned char klass, unsigned char source1,
                   unsigned char source2, unsigned char source3, char* data, long length) {
  char values[96] = "-";
  if (data != nullptr && length == CTLLOG_RECORD_LENGTH) {
    tag_exlog_fmt1_st r;
    std::memcpy(&r, data, sizeof(r));
    std::snprintf(values, sizeof(values), "%#x %#x %#x %u", r.value1, r.value2, r.value3, r.place);
  }
  char line[256];
  std::snprintf(line, sizeof(line), "put_logif_log event=%#06x kind=%#04x class=%u source=%#04x,%#04x,%#04x length=%ld data=%s",
                event, kind, klass, source1, source2, source3, length, values);
  if (scn_layer_recording()) {
    scn_layer_log(kLayer, "%s", line);
    return 0;
  }
  syslog(LOG_USER | (klass == 1 ? LOG_ERR : LOG_NOTICE), "%s", line);
  return 0;
}

bool ctllog_parse_line(const std::string& line, ctllog_event* out) {
  ctllog_event e;
  char data[128] = {};
  int n = std::sscanf(line.c_str(),
                      "put_logif_log event=%x kind=%x class=%u source=%x,%x,%x length=%ld data=%127[^\n]", &e.event,
                      &e.kind, &e.klass, &e.source1, &e.source2, &e.source3, &e.length, data);
  if (n != 8) return false;
  if (std::strcmp(data, "-") != 0) {
    if (std::sscanf(data, "%x %x %x %u", &e.record.value1, &e.record.value2, &e.record.value3, &e.record.place) != 4)
      return false;
    e.has_record = true;
  }
  *out = e;
  return true;
}
