// The scanner's EEPROM settings.
//
// set_eeprom_info() applies the settings kept in the scanner's EEPROM to the
// running system; 0 on success, else non-zero with the error triple from
// get_fsleeprom_error().
//
// Recording backend (layer "flxeeprom"): the call is logged; a scripted line
// "set_eeprom_info <result> [No Detail line]" answers it (default 0).
#pragma once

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
