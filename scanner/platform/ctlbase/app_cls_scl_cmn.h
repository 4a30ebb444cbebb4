// System control of the scanner's wireless network.
//
// Every operation that can fail sets the error triple read with
// get_sclcmn_error() (No 0 means the failure has no further detail).
//
// Device backend: the wireless device through sysfs ("/sys/class/net/<if>"),
// the link level from the kernel's wireless statistics ("/proc/net/wireless"),
// the address-overlap check as an ARP probe for the interface's own IPv4
// address, deployment and reset through the supplicant's control interface.
// Fixed paths are resolved below the root prefix (scn_root.h). The operations
// without a name argument use the interface of the configuration
// (app_cls_fsl_cmn::get_conf_wifi_if_name). An interface name is used in a
// path or a request only after scl_valid_if_name() accepted it.
//
//   wait_crt_wifi_dev            polls "/sys/class/net/<if>" every 100 ms for
//                                SCL_WIFI_DEV_WAIT_SEC s (the environment
//                                variable KR_SCANNER_WIFI_DEV_WAIT_MS, when set
//                                to a positive number, shortens the wait for
//                                tests); -1 when it did not appear
//   get_system_sig_lvl_disp      the interface's line of "/proc/net/wireless":
//                                its "level" column is the signal in dBm
//                                (values above 0 are the old unsigned 8-bit
//                                form, less 256); level 3 at or above
//                                `strong`, 2 at or above `inside`, 1 at or
//                                above `weak`, 0 below; no line for the
//                                interface, or a level of 0 (no reading,
//                                not associated), is no link: -3
//   chk_ipaddress_overlap        one ARP probe (RFC 5227: sender address
//                                0.0.0.0, target the interface's own IPv4
//                                address) sent at once and one after
//                                SCL_ARP_PROBE_GAP_MS on an AF_PACKET socket
//                                bound to the interface; any ARP packet within
//                                SCL_ARP_WAIT_MS whose sender is that address
//                                and whose hardware address is not the
//                                interface's is a conflict. No permission for
//                                the raw socket or no address: no conflict
//                                reported, with the error triple set.
//   set_system_wlan_deploy_ex    supplicant requests "RECONFIGURE" (re-read the
//                                stored wireless settings; first try only),
//                                then "ENABLE_NETWORK all" and, on a retry,
//                                "REASSOCIATE"
//   set_system_reset_ex          "REMOVE_NETWORK all", then with `flag` true
//                                "SAVE_CONFIG" (the reset is kept)
//   exec_system_wlan_nw_down     "DISCONNECT"
//   exec_system_wlan_if_down     clears IFF_UP with SIOCSIFFLAGS (already
//                                down: nothing to do)
//   exec_wifi_status_hard_error  publishes the hardware error on the Wi-Fi
//                                status channel (wfs_publish_hard_error,
//                                app_cls_wfs_status.h)
// The supplicant is reached on its control socket "<SCL_WPA_CTRL_DIR>/<if>",
// a UNIX datagram socket; each request waits at most SCL_WPA_REPLY_MS for
// its reply, and only "OK" counts as success.
//
// Error numbers of the device backend (Detail -errno where a system call
// failed, else 0; line names the place):
//   1 invalid argument (null target, interface name refused)
//   2 the interface did not appear in time
//   3 a system call failed (socket, ioctl, packet socket without permission)
//   4 the supplicant could not be reached             (wpa_err 1)
//   5 the supplicant did not answer in time            (wpa_err 2)
//   6 the supplicant refused a request (Detail: which, 1 = the first sent)
//                                                      (wpa_err 3)
//   7 "/proc/net/wireless" could not be read
//   8 the interface has no IPv4 address
//   9 the status report failed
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
// Values not given in a failing line are 0 (get_system_sig_lvl_disp: level
// and dbm 0 when the result is not 0). Log lines name the arguments and the
// outputs, e.g. "set_system_wlan_deploy_ex first=1 -> -1 wpa_err=3 No=6
// Detail=1 line=77", "set_system_reset_ex flag=1 -> 0",
// "chk_ipaddress_overlap -> 1". The recording backend validates nothing and
// touches no interface, socket or file.
#pragma once

#include <cstddef>
#include <cstdint>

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
constexpr const char* SCL_WPA_CTRL_DIR = "/var/run/wpa_supplicant";
constexpr int SCL_WPA_REPLY_MS = 3000;
constexpr int SCL_ARP_PROBE_GAP_MS = 300;
constexpr int SCL_ARP_WAIT_MS = 1000;
// Longest interface name: the programs keep it in a 7-byte buffer.
constexpr unsigned SCL_IF_NAME_MAX = 6;

// True for a valid Linux interface name of at most SCL_IF_NAME_MAX
// characters: printable ASCII without blanks, '/' or ':', not "." or "..".
bool scl_valid_if_name(const char* name);

// ARP packets (the 28-byte Ethernet/IPv4 ARP payload; addresses in network
// order). scl_arp_build_probe writes a probe for `ip` from `mac` and returns
// its size; scl_arp_is_conflict is true for an ARP packet whose sender is
// `ip` with a hardware address other than `mac`.
constexpr size_t SCL_ARP_PACKET_SIZE = 28;
size_t scl_arp_build_probe(unsigned char* out, const unsigned char* mac, uint32_t ip);
bool scl_arp_is_conflict(const unsigned char* packet, size_t size, const unsigned char* mac, uint32_t ip);
