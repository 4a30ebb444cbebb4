// netbringup's three steps: loading the stored configuration and the EEPROM
// settings, setting the wireless network up, and taking it down.
//
// The class has no state: each step creates the scanner-library objects it
// needs on its own stack and destroys them before returning. Trace lines go
// to the program's trace ring (app_cmn_memtrc.h), failures to the event log.
#pragma once

// Fixed paths of netbringup (resolved below the root prefix).
constexpr const char* NB_CHIP_FAIL_FILE = "/tmp/scanner/app/sys_wifi_chip_fail";
constexpr const char* NB_WPS_JUDGE_FILE = "/tmp/scanner/app/wps_judge.conf";
inline constexpr char NB_WMICONFIG[] = "/usr/sbin/wmiconfig";
constexpr const char* NB_PROCESS_NAME = "netbringup";

// Size of the interface-name buffer the configuration layer fills.
constexpr unsigned long NB_IF_NAME_SIZE = 7;

// Records event `event` (kind, class) with the record (v1, v2, v3, place)
// under netbringup's sources.
void nb_put_event(unsigned short event, unsigned char kind, unsigned char klass, unsigned long v1, unsigned long v2,
                  unsigned long v3, long place);
// The failure event 0x2900, class 1, with (v1, v2, v3, place).
void nb_put_failure(unsigned long v1, unsigned long v2, unsigned long v3, long place);

class app_cls_scl_initctrl {
 public:
  // 0 when both down steps succeeded, 1 otherwise.
  int stop_network();
  // 0 success, 1 failure.
  int setup_network();
  // 0 configuration loaded, 2 nothing stored, 1 failure.
  int load_config();
};
