// Values of the scanner's configuration that the network programs need.
//
// Both read the scan-interface configuration "/tmp/scanner/app/sys_config.conf"
// (below the root prefix) with the INI reader of app_cmn_lowbase.h, section
// "system":
//   "WifiIfName"     the wireless interface's name   default "wlan0"
//   "SigLvlStrong"   first level threshold, dBm       default -60
//   "SigLvlInside"   second level threshold, dBm      default -70
//   "SigLvlWeak"     third level threshold, dBm       default -80
// A missing file or key gives the default. The same in both backends; the
// recording backend (layer "flxbase") also logs each call and its values:
// "get_conf_wifi_if_name size=7 -> 0 name=wlan0",
// "get_conf_level_threshold -> 0 strong=-60 inside=-70 weak=-80".
#pragma once

class app_cls_fsl_cmn {
 public:
  app_cls_fsl_cmn();
  ~app_cls_fsl_cmn();
  app_cls_fsl_cmn(const app_cls_fsl_cmn&) = delete;
  app_cls_fsl_cmn& operator=(const app_cls_fsl_cmn&) = delete;

  // Writes the interface name into `name` (`size` bytes, the caller zeroes
  // it). A name that does not fit with its terminator is refused: `name`
  // stays as it was and the result is -1; 0 otherwise (also -1 for a null
  // `name` or a size of 0).
  long get_conf_wifi_if_name(char* name, unsigned long size);
  // The three signal-level thresholds; targets that are null are skipped.
  void get_conf_level_threshold(long* strong, long* inside, long* weak);
};
