// The scanner's EEPROM settings.
//
// set_eeprom_info() applies the settings kept in the scanner's EEPROM to the
// running system; 0 on success, else non-zero with the error triple from
// get_fsleeprom_error().
//
// Device backend: the EEPROM driver exports the scanner's settings at boot
// as the INI file FLS_EEPROM_FILE (section "eeprom"; paths below the root
// prefix, scn_root.h). The one setting the network needs is "HostName", the
// scanner's network name, applied by writing it to FLS_HOSTNAME_NODE (the
// kernel's host name). No file or no "HostName" key: nothing to apply, 0.
// Error numbers: No 1 the host name is not a valid name (letters, digits,
// '-' and '.', 1 to 63 characters, no leading '-'), No 2 the kernel node
// could not be written (Detail -errno); line names the place.
//
// Recording backend (layer "flxeeprom"): the call is logged; a scripted line
// "set_eeprom_info <result> [No Detail line]" answers it (default 0).
#pragma once

constexpr const char* FLS_EEPROM_FILE = "/var/scanner/eeprom/settings.ini";
constexpr const char* FLS_HOSTNAME_NODE = "/proc/sys/kernel/hostname";

class app_cls_fls_eeprom {
 public:
  app_cls_fls_eeprom();
  ~app_cls_fls_eeprom();
  app_cls_fls_eeprom(const app_cls_fls_eeprom&) = delete;
  app_cls_fls_eeprom& operator=(const app_cls_fls_eeprom&) = delete;

  long set_eeprom_info();
  // Copies the error triple into the three targets when all are non-null.
  void get_fsleeprom_error(long* No, long* Detail, long* line) const;

 private:
  long no_ = 0, detail_ = 0, line_ = 0;
};
