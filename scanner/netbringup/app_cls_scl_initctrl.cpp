/*
 * Loads the stored scanner configuration and the EEPROM settings, then brings the wireless network
 * up or takes it down. The three methods share no state here: each builds its own helper objects,
 * asks them for their error triple after a failure and turns the outcome into a small result code.
 * Failures go to the trace, and several also to the event log through the two nb_put functions. A
 * place number in each trace line and event tells which step reported it.
 */
#include "app_cls_scl_initctrl.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app_cls_fls_eeprom.h"
#include "app_cls_fsl_cmn.h"
#include "app_cls_scl_cmn.h"
#include "app_cls_scl_scan.h"
#include "app_cmn_lowbase.h"
#include "app_cmn_memtrc.h"
#include "ctllog.h"
#include "netbringup_places.h"
#include "scn_root.h"

namespace {

constexpr unsigned char kSource1 = 0x99, kSource2 = 0x50, kSource3 = 0xB0;
// One second passes between tries, so ten failed tries include nine pauses.
constexpr int kLoadConfigTries = 10;
// Counts the runs after the first one, so a deployment is tried three times at most.
constexpr int kDeployRetries = 2;

// The trace formats use %d while the error values are long, so each one is narrowed before it is
// passed as a variable argument.
int I(long v) { return static_cast<int>(v); }

void sleep_seconds(int seconds) {
  struct timespec ts {seconds, 0};
  // When a signal interrupts the sleep, nanosleep stores the remaining time in ts, so the next
  // round sleeps only for the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

void nb_put_event(unsigned short event, unsigned char kind, unsigned char klass, unsigned long v1, unsigned long v2,
                  unsigned long v3, long place) {
  // The record is zeroed for each call, so nothing of an earlier event can remain in it.
  tag_exlog_fmt1_st record{};
  char* data = create_expand_data(v1, v2, v3, static_cast<unsigned long>(place), &record);
  put_logif_log(event, kind, klass, kSource1, kSource2, kSource3, data, CTLLOG_RECORD_LENGTH);
}

// load_config passes 3, 0, 0 at each of its four calls, so only the place tells its failures
// apart.
void nb_put_failure(unsigned long v1, unsigned long v2, unsigned long v3, long place) {
  nb_put_event(0x2900, 0x10, 1, v1, v2, v3, place);
}

// Returns 0 when the configuration file was written, 2 when the store holds no configuration text,
// and 1 on failure. A failure of the EEPROM step turns either of the first two into 1.
int app_cls_scl_initctrl::load_config() {
  // The SDK triple is filled only after an SDK failure and is kept across tries, so a later trace
  // line may show the values of an earlier try. Values that match the give-up test below return at
  // once, so kept ones can only lead to another try.
  long sdkNo = 0, sdkDetail = 0, sdkLine = 0;
  long scnNo = 0, scnDetail = 0, scnLine = 0;
  int result = 1;
  bool loaded = false;
  {
    app_cls_scl_scan scan;
    for (int attempt = 1; attempt <= kLoadConfigTries && !loaded; ++attempt) {
      int ret = scan.get_scanif_config_data(&sdkNo, &sdkDetail, &sdkLine);
      if (ret != 0) scan.get_sclscan_error(&scnNo, &scnDetail, &scnLine);
      if (ret == 0) {
        result = 0;
        loaded = true;
      } else if (ret == -3) {
        app_cmn_put_trc("[WARN]%d load_config non_flash_data ret:%d", NB_PLACE_LOADCONF_NO_DATA, ret);
        app_cmn_put_trc("  scn_err_info[No:%d Detail:%d line:%d]", I(scnNo), I(scnDetail), I(scnLine));
        result = 2;
        // Here the flag means that the question is settled, not that a file was written: an empty
        // store ends the loop without a retry.
        loaded = true;
      } else if (ret == -2) {
        app_cmn_put_trc("[ERR]%d load_config para_err ret:%d", NB_PLACE_LOADCONF_PARAM, ret);
        app_cmn_put_trc("  scn_err_info[No:%d Detail:%d line:%d]", I(scnNo), I(scnDetail), I(scnLine));
        nb_put_failure(3, 0, 0, NB_PLACE_LOADCONF_PARAM);
        return 1;
      } else if ((sdkNo == 6 && sdkDetail < 0) || sdkNo == 5) {
        // These SDK errors end the work on the first try. For example, No 6 with Detail -5 returns
        // 1 here, while No 4 with Detail -12 waits and tries again.
        app_cmn_put_trc("[ERR]%d load_config", NB_PLACE_LOADCONF_SDK);
        app_cmn_put_trc("  sdk_err_info[No:%d Detail:%d line:%d]", I(sdkNo), I(sdkDetail), I(sdkLine));
        app_cmn_put_trc("  scn_err_info[No:%d Detail:%d line:%d]", I(scnNo), I(scnDetail), I(scnLine));
        nb_put_failure(3, 0, 0, NB_PLACE_LOADCONF_SDK);
        return 1;
      } else {
        // Also reached by failures without an SDK error, such as an unusable stored text or a file
        // that cannot be opened.
        app_cmn_put_trc("[WARN]%d load_config_retry", NB_PLACE_LOADCONF_RETRY);
        app_cmn_put_trc("  sdk_err_info[No:%d Detail:%d line:%d]", I(sdkNo), I(sdkDetail), I(sdkLine));
        app_cmn_put_trc("  scn_err_info[No:%d Detail:%d line:%d]", I(scnNo), I(scnDetail), I(scnLine));
        if (attempt < kLoadConfigTries) sleep_seconds(1);
      }
    }
  }
  if (!loaded) {
    app_cmn_put_trc("[ERR]%d load_config retry_over", NB_PLACE_LOADCONF_RETRY_OVER);
    app_cmn_put_trc("  last_sdk_err_info[No:%d Detail:%d line:%d]", I(sdkNo), I(sdkDetail), I(sdkLine));
    app_cmn_put_trc("  last_scn_err_info[No:%d Detail:%d line:%d]", I(scnNo), I(scnDetail), I(scnLine));
    nb_put_failure(3, 0, 0, NB_PLACE_LOADCONF_RETRY_OVER);
    return 1;
  }

  // The EEPROM settings apply whether or not a configuration was stored.
  app_cls_fls_eeprom eeprom;
  long ret = eeprom.set_eeprom_info();
  if (ret != 0) {
    long no = 0, detail = 0, place = 0;
    eeprom.get_fsleeprom_error(&no, &detail, &place);
    app_cmn_put_trc("[WARN]%d load_eeprom ret=%d err_info[No:%d Detail:%d line:%d]", NB_PLACE_LOAD_EEPROM, I(ret),
                    I(no), I(detail), I(place));
    nb_put_failure(3, 0, 0, NB_PLACE_LOAD_EEPROM);
    return 1;
  }
  return result;
}

int app_cls_scl_initctrl::setup_network() {
  char name[NB_IF_NAME_SIZE];
  // The name is passed to the device wait before nameRet is looked at, so the buffer must hold a
  // terminated string even if the call above leaves it alone.
  std::memset(name, 0, sizeof(name));
  app_cls_fsl_cmn conf;
  long nameRet = conf.get_conf_wifi_if_name(name, sizeof(name));

  app_cls_scl_cmn cmn;
  long no = 0, detail = 0, place = 0;
  long ret = cmn.wait_crt_wifi_dev(name);
  if (ret != 0) {
    app_cmn_put_trc("[ERR]%d wait_crt_wifi_dev ret=%d", NB_PLACE_WAIT_DEV, I(ret));
    nb_put_event(0x2907, 0x10, 0, 5, 0, 0, NB_PLACE_WAIT_DEV);
    char path[SCN_PATH_MAX_LEN + 1];
    int rc = scn_root_path(NB_CHIP_FAIL_FILE, path, sizeof(path));
    FILE* fp = rc == 0 ? std::fopen(path, "w") : nullptr;
    // A failed path lookup returns a negative errno value. It is moved into errno so that the one
    // trace line below serves both this failure and a failed fopen.
    if (rc != 0) errno = -rc;
    if (fp == nullptr) {
      app_cmn_put_trc("[ERR]%d fopen errno=%d", NB_PLACE_CHIP_FAIL_FILE, errno);
    } else {
      // Nothing is written: the file is left empty, and opening it with "w" also empties an
      // earlier one.
      std::fclose(fp);
    }
    long hard = cmn.exec_wifi_status_hard_error();
    if (hard == -1) {
      cmn.get_sclcmn_error(&no, &detail, &place);
      app_cmn_put_trc("[ERR]%d exec_wifi_status_hard_error ret=%d", NB_PLACE_HARD_ERROR, I(hard));
      app_cmn_put_trc("  err_info[No:%d Detail:%d line:%d]", I(no), I(detail), I(place));
    }
    return 1;
  }

  // The power setting: the program by its absolute path with a fixed argument
  // vector. A name the configuration could not give whole, or that is no
  // valid interface name, is refused and reported like a failed run.
  long runRet = -1;
  long status = 0;
  if (nameRet == 0 && scl_valid_if_name(name)) {
    // The argument vector takes non-const pointers, so the strings are copied into writable
    // arrays. sizeof counts the terminator as well, which holds only while NB_WMICONFIG is a
    // string literal or an array.
    char program[sizeof(NB_WMICONFIG)];
    std::memcpy(program, NB_WMICONFIG, sizeof(program));
    char optIf[] = "-i";
    char optPower[] = "--power";
    char valPower[] = "maxperf";
    char* argv[] = {program, optIf, name, optPower, valPower, nullptr};
    runRet = app_cmn_create_process(argv, nullptr, nullptr, &status);
  }
  // runRet starts at -1, so a refused name gets here without a run. The event is the only
  // consequence: the deployment goes ahead without the power setting.
  if (runRet != 0 || status != 0) {
    nb_put_event(0x2969, 0x30, 3, static_cast<unsigned long>(runRet), static_cast<unsigned long>(status), 0,
                 NB_PLACE_WMICONFIG);
  }

  unsigned long wpaErr = 0;
  ret = cmn.set_system_wlan_deploy_ex(&wpaErr, true);
  if (ret == 0) return 0;
  cmn.get_sclcmn_error(&no, &detail, &place);
  // A failure that left no error number is not retried.
  if (no == 0) return 1;
  for (int count = 1; count <= kDeployRetries; ++count) {
    if (count > 1) cmn.get_sclcmn_error(&no, &detail, &place);
    app_cmn_put_trc("[INFO]%d system_wlan_deploy retry count=%d", NB_PLACE_DEPLOY_RETRY, count);
    ret = cmn.set_system_wlan_deploy_ex(&wpaErr, false);
    if (ret == 0) return 0;
  }
  // Read again after the loop, so that the trace shows the error of the last deployment.
  cmn.get_sclcmn_error(&no, &detail, &place);
  app_cmn_put_trc("[ERR]%d system_wlan_deploy ret=%d wpa_set_errcode=%d", NB_PLACE_DEPLOY, I(ret), I(wpaErr));
  app_cmn_put_trc("  err_info[No:%d Detail:%d line:%d]", I(no), I(detail), I(place));
  return 1;
}

int app_cls_scl_initctrl::stop_network() {
  char path[SCN_PATH_MAX_LEN + 1];
  // The result of unlink is ignored, so a file that is already gone does not count as a failure.
  if (scn_root_path(NB_WPS_JUDGE_FILE, path, sizeof(path)) == 0) unlink(path);

  int result = 0;
  app_cls_scl_cmn cmn;
  long no = 0, detail = 0, place = 0;
  long ret = cmn.exec_system_wlan_if_down();
  if (ret != 0) {
    cmn.get_sclcmn_error(&no, &detail, &place);
    app_cmn_put_trc("[ERR]%d exec_system_wlan_if_down ret=%d", NB_PLACE_IF_DOWN, I(ret));
    app_cmn_put_trc("  err_info[No:%d Detail:%d line:%d]", I(no), I(detail), I(place));
    result = 1;
  }
  // Runs even when taking the interface down has failed, so one failure does not leave the other
  // step undone. Either one makes the result 1.
  ret = cmn.exec_system_wlan_nw_down();
  if (ret != 0) {
    cmn.get_sclcmn_error(&no, &detail, &place);
    app_cmn_put_trc("[ERR]%d exec_system_wlan_nw_down ret=%d", NB_PLACE_NW_DOWN, I(ret));
    app_cmn_put_trc("  err_info[No:%d Detail:%d line:%d]", I(no), I(detail), I(place));
    result = 1;
  }
  return result;
}
