// System control of the scanner's wireless network.
//
// Every operation that can fail sets the error triple read with
// get_sclcmn_error() (No 0 means the failure has no further detail).
//
// Device backend: the wireless device through sysfs ("/sys/class/net/<if>"),
// the link level from the kernel's wireless statistics ("/proc/net/wireless"),
// the address-overlap check as an ARP probe for the interface's own IPv4
// address, deployment and reset through the supplicant's control interface.
// Fixed paths are resolved below the root prefix (scn_root.h).
//
// Recording backend (layer "ctlbase"): every call is logged with its
// arguments; scripted answers (scn_layer.h), defaults in brackets:
//   wait_crt_wifi_dev <result>                                      [0]
//   exec_wifi_status_hard_error <result> [No Detail line]           [0]
//   set_system_wlan_deploy_ex <result> [wpa_err No Detail line]     [0]
//   set_system_reset_ex <result> [No Detail line]                   [0]
//   exec_system_wlan_if_down <result> [No Detail line]              [0]
//   exec_system_wlan_nw_down <result> [No Detail line]              [0]
//   get_system_sig_lvl_disp <result> [level dbm]                    [0 3 -50]
//   chk_ipaddress_overlap <1|0>                                     [0]
#pragma once

class app_cls_scl_cmn {
 public:
  app_cls_scl_cmn();
  ~app_cls_scl_cmn();
  app_cls_scl_cmn(const app_cls_scl_cmn&) = delete;
  app_cls_scl_cmn& operator=(const app_cls_scl_cmn&) = delete;

  // 0 once the interface `name` exists; non-zero when it did not come up
  // within the wait (SCL_WIFI_DEV_WAIT_SEC seconds).
  long wait_crt_wifi_dev(char* name);
  // Reports a Wi-Fi hardware error to the firmware; 0, or -1 on failure.
  long exec_wifi_status_hard_error();
  // Applies the wireless settings of the configuration; 0 on success, else
  // non-zero with the supplicant's error code in *wpa_err.
  long set_system_wlan_deploy_ex(unsigned long* wpa_err, bool first);
  // Resets the system's network configuration; 0 on success.
  long set_system_reset_ex(bool flag);
  // Takes the interface, resp. the network, down; 0 on success.
  long exec_system_wlan_if_down();
  long exec_system_wlan_nw_down();
  // Display level 0..3 and signal strength (dBm) from the thresholds:
  // 0 with both set; -3 when there is no link; other values are failures.
  long get_system_sig_lvl_disp(long strong, long inside, long weak, long* level, long* dbm);
  // True when another host answers for the scanner's own IPv4 address.
  bool chk_ipaddress_overlap();

  // Copies the error triple into the three targets when all are non-null.
  void get_sclcmn_error(long* No, long* Detail, long* line) const;

 private:
  long no_ = 0, detail_ = 0, line_ = 0;
};

constexpr int SCL_WIFI_DEV_WAIT_SEC = 30;
