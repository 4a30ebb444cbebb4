/*
 * Runs the wifi monitor one cycle at a time: each call of run_wifi_monitor picks the stop, delay
 * or normal mode from global flags, does that mode's work and sleeps its gap. Normal cycles turn
 * the signal level into a status and send it on a change or at a fixed interval, and look for an
 * IP address overlap at a slower rate. wfm_count_g is shared: it times the paused modes as well as
 * the repeated sends, so setting it to 0 also makes the next level check send. initial() has to
 * run before the first cycle, because the gaps are 0 until then and are used as divisors.
 */
#include "app_cls_wfm_ctrl.h"

#include <cerrno>
#include <cstdio>

#include "app_cls_fsl_cmn.h"
#include "app_cls_scl_cmn.h"
#include "app_cmn_lowbase.h"
#include "app_cmn_memtrc.h"
#include "wfm_common.h"

namespace {

constexpr const char* kTimeSection = "WifiMonitorTime";
constexpr const char* kFileIoSection = "WifiMonitorFileIO";

// A timing of the INI file. For a period or gap (`zeroUnusable`), 0 would
// divide by zero, spin or never end a mode: it falls back to the default. A
// negative number of seconds is damaged input and falls back too (as an
// unsigned count it would be a sleep or a mode of centuries).
unsigned long readTiming(const char* key, unsigned long def, bool zeroUnusable) {
  long v = app_cmn_get_private_profile_int(kTimeSection, key, static_cast<long>(def), WFM_SETUP_INI);
  if (v < 0 || (v == 0 && zeroUnusable)) {
    app_cmn_put_trc("[WARN]%d %s:%ld unusable, default %lu", WFM_PL_INI_ZERO, key, v, def);
    return def;
  }
  return static_cast<unsigned long>(v);
}

}  // namespace

app_cls_wfm_ctrl::app_cls_wfm_ctrl() { reset(); }

app_cls_wfm_ctrl::~app_cls_wfm_ctrl() { reset(); }

// Both statuses start as "no link" and the first-report mark is set, so the address check stays
// off until a status has been sent.
void app_cls_wfm_ctrl::reset() {
  m_cur_status = WPA_STATUS_NO_LINK;
  m_sent_status = WPA_STATUS_NO_LINK;
  m_exec_gap = 0;
  m_stop_gap = 0;
  m_delay_gap = 0;
  m_send_gap = 0;
  m_delay_sec = 0;
  m_stop_max = 0;
  m_ipchk_gap = 0;
  m_lvl_weak = 0;
  m_lvl_inside = 0;
  m_lvl_strong = 0;
  m_first_report = 1;
  m_file_retry = 0;
  m_level_check = 1;
}

void app_cls_wfm_ctrl::initial() {
  m_exec_gap = readTiming("FLGM_EXEC_GAP_SEC", DEF_FLGM_EXEC_GAP_SEC, true);
  m_stop_gap = readTiming("FLGM_STOP_GAP_SEC", DEF_FLGM_STOP_GAP_SEC, true);
  m_delay_gap = readTiming("FLGM_DELAY_GAP_SEC", DEF_FLGM_DELAY_GAP_SEC, true);
  m_send_gap = readTiming("WFM_SEND_GAP_SEC", DEF_WFM_SEND_GAP_SEC, true);
  // The delay and the stop maximum may be 0 because they are only compared with the elapsed time:
  // a length of 0 ends the mode after one cycle.
  m_delay_sec = readTiming("WFM_DELAY_SEC", DEF_WFM_DELAY_SEC, false);
  m_stop_max = readTiming("WFM_STOP_MAX_SEC", DEF_WFM_STOP_MAX_SEC, false);
  m_ipchk_gap = readTiming("IP_OVERLAP_CHK_GAP_SEC", DEF_IP_OVERLAP_CHK_GAP_SEC, true);
  app_cmn_put_trc("  -FLGM EXEC GAP           :%lu.", m_exec_gap);
  app_cmn_put_trc("  -FLGM STOP GAP           :%lu.", m_stop_gap);
  app_cmn_put_trc("  -FLGM DELAY GAP          :%lu.", m_delay_gap);
  app_cmn_put_trc("  -WFM SEND GAP            :%lu.", m_send_gap);
  app_cmn_put_trc("  -WFM DELAY INTERVAL      :%lu.", m_delay_sec);
  app_cmn_put_trc("  -WFM STOP MAX INTERVAL   :%lu.", m_stop_max);
  app_cmn_put_trc("  -IPADDR_OVERLAP_CHECK_GAP:%lu.", m_ipchk_gap);

  app_cls_fsl_cmn fsl;
  fsl.get_conf_level_threshold(&m_lvl_strong, &m_lvl_inside, &m_lvl_weak);
  app_cmn_put_trc("  -SIGNAL LEVEL WEAKNESS   :%ld.", m_lvl_weak);
  app_cmn_put_trc("  -SIGNAL LEVEL INSIDE     :%ld.", m_lvl_inside);
  app_cmn_put_trc("  -SIGNAL LEVEL STRENGTH   :%ld.", m_lvl_strong);

  // Read without the fallback used for the timings; with 0 or less, wfm_exist() makes no attempt
  // at all.
  m_file_retry =
      app_cmn_get_private_profile_int(kFileIoSection, "FILE_IO_RETRY_MAX", DEF_FILE_IO_RETRY_MAX, WFM_SETUP_INI);
  app_cmn_put_trc("  -FILE_IO_RETRY_MAX       :%ld.", m_file_retry);
}

// Stop takes precedence over delay. When either mode ends both flags are cleared, so a finished
// stop goes straight to normal cycles and not into a delay.
void app_cls_wfm_ctrl::run_wifi_monitor() {
  if (wfm_flag_g != 0) {
    wfm_stop();
  } else if (wfm_delay_flag_g == 1) {
    wfm_delay();
  } else {
    wfm_exec();
  }
}

void app_cls_wfm_ctrl::wfm_stop() { _paused_cycle(m_stop_gap, m_stop_max, WFM_PL_STOP_END, "STOP"); }

void app_cls_wfm_ctrl::wfm_delay() { _paused_cycle(m_delay_gap, m_delay_sec, WFM_PL_DELAY_END, "DELAY"); }

// Time is counted in whole gaps, not measured. With a gap of 5 and a length of 12 the products are
// 5, 10 and 15, so the mode ends after the third cycle.
void app_cls_wfm_ctrl::_paused_cycle(unsigned long gap, unsigned long length, int place, const char* mode) {
  ++wfm_count_g;
  wfm_sleep(gap);
  if (wfm_count_g * gap >= length) {
    wfm_flag_g = 0;
    wfm_delay_flag_g = 0;
    // At 0 the first level check after the pause sends its status even if it has not changed.
    wfm_count_g = 0;
    app_cmn_put_trc("[INFO]%d change wfm %s to EXEC", place, mode);
  }
}

void app_cls_wfm_ctrl::wfm_exec() {
  // The address check comes first because it can switch the level check off for this same cycle;
  // otherwise the level would be reported right after the weak status sent for the overlap.
  if (m_first_report == 0) _ipaddr_check();
  if (m_level_check != 0) _wifi_check();
  wfm_sleep(m_exec_gap);
}

void app_cls_wfm_ctrl::_ipaddr_check() {
  // With an execution gap of 5 and a check gap of 60 the product is a multiple of 60 at count 12.
  // The count then restarts, so a check takes place every 12 cycles.
  if ((m_exec_gap * ipm_count_g) % m_ipchk_gap == 0) {
    ipm_count_g = 0;
    app_cls_scl_cmn scl;
    if (!scl.chk_ipaddress_overlap()) {
      // Once the overlap is gone, level checks resume in the same cycle.
      m_level_check = 1;
    } else {
      wfm_event_plain(WFM_SRC_CTRL, WFM_EV_IP_OVERLAP, 0x30, 3);
      app_cmn_put_trc("[INFO]%d IP address overlap, send_wpa_status lvl:%ld", WFM_PL_IP_OVERLAP,
                      static_cast<long>(WPA_STATUS_WEAK));
      long rtn = send_wpa_status(WPA_STATUS_WEAK);
      if (rtn != 0) app_cmn_put_trc("[ERR]%d failed to send_wpa_status rtn:%ld", WFM_PL_IP_SEND_FAIL, rtn);
      // Makes the first level check after the overlap send its status, although m_sent_status was
      // not updated for the weak status sent here.
      wfm_count_g = 0;
      m_level_check = 0;
    }
  }
  ++ipm_count_g;
}

void app_cls_wfm_ctrl::_wifi_check() {
  long level = 0;
  long dbm = 0;
  long rtn;
  {
    app_cls_scl_cmn scl;
    rtn = scl.get_system_sig_lvl_disp(m_lvl_strong, m_lvl_inside, m_lvl_weak, &level, &dbm);
  }
  // Level 0 is weak, 1 to 3 are connected, and the return value -3 means no link. Anything else is
  // logged and keeps the status sent last, so a failed reading does not look like a change.
  if (rtn == 0 && level == 0) {
    m_cur_status = WPA_STATUS_WEAK;
  } else if (rtn == 0 && level >= 1 && level <= 3) {
    m_cur_status = WPA_STATUS_CONNECTED;
  } else if (rtn == -3) {
    m_cur_status = WPA_STATUS_NO_LINK;
  } else if (rtn == 0) {
    wfm_event_failure(WFM_SRC_CTRL, 0, static_cast<unsigned long>(level), static_cast<unsigned long>(dbm),
                      WFM_PL_LVL_BAD);
    app_cmn_put_trc("[ERR]%d failed to get_system_sig_lvl_disp lvl:%ld rtn:%ld", WFM_PL_LVL_BAD, level, 0L);
    m_cur_status = m_sent_status;
  } else {
    wfm_event_failure(WFM_SRC_CTRL, static_cast<unsigned long>(rtn), static_cast<unsigned long>(level),
                      static_cast<unsigned long>(dbm), WFM_PL_LVL_FAIL);
    app_cmn_put_trc("[ERR]%d failed to get_system_sig_lvl_disp rtn:%ld", WFM_PL_LVL_FAIL, rtn);
    m_cur_status = m_sent_status;
  }

  // An unchanged status is repeated only when the send gap has passed. With gaps of 5 and 30 the
  // counts 1 to 5 return here, and count 6 sends again.
  if (m_cur_status == m_sent_status && (m_exec_gap * wfm_count_g) % m_send_gap != 0) {
    ++wfm_count_g;
    return;
  }

  wfm_count_g = 0;
  app_cmn_put_trc("[INFO]%d send_wpa_status lvl:%ld (%ld dbm)", WFM_PL_SEND, static_cast<long>(m_cur_status), dbm);
  long sent = send_wpa_status(m_cur_status);
  if (sent != 0) app_cmn_put_trc("[ERR]%d failed to send_wpa_status rtn:%ld", WFM_PL_SEND_FAIL, sent);
  // Stored whatever the send returned, so an unchanged status is next sent when the send gap is
  // reached.
  m_sent_status = m_cur_status;
  if (m_first_report != 0) wfm_exist();
  ++wfm_count_g;
}

void app_cls_wfm_ctrl::wfm_exist() {
  // SIGTERM ends the tries: the daemon is stopping and removes the file anyway.
  for (long i = 0; i < m_file_retry && term_flag_g.load() == 0; ++i) {
    FILE* f = std::fopen(wfm_exist_path_gcz, "w");
    if (f != nullptr) {
      // Only the existence of the file matters; it is closed without any content.
      std::fclose(f);
      break;
    }
    // Saved first, since the calls below may change errno.
    int err = errno;
    wfm_event_failure(WFM_SRC_CTRL, 1, static_cast<unsigned long>(err), 0, WFM_PL_EXIST_FAIL);
    app_cmn_put_trc("[ERR]%d failed to create wfm_exist file errno:%d", WFM_PL_EXIST_FAIL, err);
    wfm_pause(1);
  }
  // Cleared even if no try succeeded, so the file is not attempted again after later reports and
  // the address checks can begin.
  m_first_report = 0;
}
