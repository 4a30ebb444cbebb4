// The Wi-Fi monitor of wifiwatchd.
//
// initial() reads the timings of "/usr/local/scanner/etc/app/wfm_setup.ini"
// (defaults when missing; a period or gap of 0 or a negative timing falls
// back to its default)
// and the signal-level thresholds. run_wifi_monitor() is one cycle of the
// daemon's loop in the current mode (EXEC, STOP or DELAY, kept in the
// process-wide flags of wfm_common.h): in EXEC it checks the IP address at
// its period, reads the signal level, reports the Wi-Fi status when it
// changed or the send period came round, and sleeps the exec gap. The first
// report creates the existence flag file "/tmp/scanner/app/wfm_exist".
// Failures are traced and recorded as events; the monitoring goes on.
#pragma once

#include "app_cls_wfs_status.h"

class app_cls_wfm_ctrl : public app_cls_wfs_status {
 public:
  app_cls_wfm_ctrl();
  ~app_cls_wfm_ctrl() override;
  app_cls_wfm_ctrl(const app_cls_wfm_ctrl&) = delete;
  app_cls_wfm_ctrl& operator=(const app_cls_wfm_ctrl&) = delete;

  void initial();
  void run_wifi_monitor();
  void wfm_exec();
  void wfm_stop();
  void wfm_delay();
  void wfm_exist();

  // Defaults of the settings.
  static constexpr unsigned long DEF_FLGM_EXEC_GAP_SEC = 5;
  static constexpr unsigned long DEF_FLGM_STOP_GAP_SEC = 5;
  static constexpr unsigned long DEF_FLGM_DELAY_GAP_SEC = 5;
  static constexpr unsigned long DEF_WFM_SEND_GAP_SEC = 60;
  static constexpr unsigned long DEF_WFM_DELAY_SEC = 120;
  static constexpr unsigned long DEF_WFM_STOP_MAX_SEC = 240;
  static constexpr unsigned long DEF_IP_OVERLAP_CHK_GAP_SEC = 60;
  static constexpr long DEF_FILE_IO_RETRY_MAX = 3;

 private:
  void _ipaddr_check();
  void _wifi_check();
  // One cycle of STOP or DELAY: count it, sleep `gap`, and return to EXEC
  // once the cycles times the gap reach `length`.
  void _paused_cycle(unsigned long gap, unsigned long length, int place, const char* mode);
  void reset();

  WPA_STATUS m_cur_status;
  WPA_STATUS m_sent_status;
  unsigned long m_exec_gap;   // FLGM_EXEC_GAP_SEC
  unsigned long m_stop_gap;   // FLGM_STOP_GAP_SEC
  unsigned long m_delay_gap;  // FLGM_DELAY_GAP_SEC
  unsigned long m_send_gap;   // WFM_SEND_GAP_SEC
  unsigned long m_delay_sec;  // WFM_DELAY_SEC
  unsigned long m_stop_max;   // WFM_STOP_MAX_SEC
  unsigned long m_ipchk_gap;  // IP_OVERLAP_CHK_GAP_SEC
  long m_lvl_weak;
  long m_lvl_inside;
  long m_lvl_strong;
  int m_first_report;         // 1 until the first report was sent and the flag file attempted
  long m_file_retry;          // FILE_IO_RETRY_MAX
  int m_level_check;          // 0 while an IP address conflict stands
};
