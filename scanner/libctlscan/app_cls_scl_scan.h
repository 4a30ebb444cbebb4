// Scan-interface configuration: copies the configuration text between the
// application block of the device-information store and the file
// "/tmp/scanner/app/sys_config.conf" (resolved below the root prefix).
//
// The library links none of the scanner libraries itself: the public SDK
// class (app_cls_sdk_public.h), the event log (ctllog.h) and the root prefix
// (scn_root.h) come from the process that loads it, which must export them.
//
// Each transfer builds its own SDK object and destroys it before returning;
// nothing is retried here. Every failure sets the error triple (No, Detail,
// line), records one event and returns a negative result. The file is
// written only after the stored text has passed every check, so a failed
// read leaves an earlier file as it was. Not thread-safe; nothing throws.
#pragma once

#include "ctllog.h"

// Largest configuration text, shared-memory block and store window.
constexpr int SCLSCAN_TRANSFER_SIZE = 4080;
constexpr const char* SCLSCAN_CONFIG_FILE = "/tmp/scanner/app/sys_config.conf";

// Error numbers (No).
enum : long {
  SCLSCAN_ERR_PARAM = 1,        // an out-parameter is null
  SCLSCAN_ERR_OPEN = 5,         // the configuration file could not be opened (or written)
  SCLSCAN_ERR_EMPTY = 7,        // the configuration file is empty
  SCLSCAN_ERR_SHM_ALLOC = 12,   // the SDK could not allocate shared memory
  SCLSCAN_ERR_SAVE = 13,        // the SDK refused to save the device information
  SCLSCAN_ERR_GET = 14,         // the SDK refused to read the device information
  SCLSCAN_ERR_DATA = 15,        // the stored text is unusable
  SCLSCAN_ERR_SHM_FREE = 16,    // the SDK could not release the shared memory
  SCLSCAN_ERR_FILE = 41,        // the file is missing, not a regular file, or too large
};

// Detail: the operation that recorded the error.
enum : long {
  SCLSCAN_DETAIL_SET = 1,
  SCLSCAN_DETAIL_GET = 2,
};

class app_cls_scl_scan {
 public:
  app_cls_scl_scan();
  ~app_cls_scl_scan();
  app_cls_scl_scan(const app_cls_scl_scan&) = delete;
  app_cls_scl_scan& operator=(const app_cls_scl_scan&) = delete;

  // Writes the stored text to the configuration file. 0 written; -1 failure;
  // -2 an out-parameter is null; -3 the store holds no configuration text
  // (its block does not begin with "[system]"). After an SDK failure the
  // three targets receive the SDK's error triple.
  int get_scanif_config_data(long* sdk_no, long* sdk_detail, long* sdk_line);
  // Saves the configuration file as the stored text. 0 saved; -1 failure.
  int set_scanif_config_data();
  // Copies the error triple into the targets when all three are non-null.
  void get_sclscan_error(long* No, long* Detail, long* line);

 private:
  void set_error(long no, long detail, long place);
  void put_event(unsigned short event, unsigned char klass, unsigned long v1, unsigned long v2, unsigned long v3,
                 long place);
  void put_no_data();

  long No;
  long Detail;
  long line;
  union {
    tag_exlog_fmt1_st record;
    unsigned char room[60];
  } log_data;
  unsigned long reserved;
};
