// System control of the wireless network: the recording backend and the
// dispatch to the device backend (scl_*.cpp).
#include "app_cls_scl_cmn.h"

#include <cstring>

#include "app_cls_wfs_status.h"
#include "scl_internal.h"
#include "scn_layer.h"

namespace {

// Every operation asks scn_layer_recording() first. While recording, it takes a scripted answer,
// logs the call and returns before any device code runs. Otherwise it passes a local scl::Error to
// the scl functions and copies it into no_, detail_ and line_ when the call failed. Success does
// not clear those members, so get_sclcmn_error() tells something about a call only when that call
// failed. The interface name check at the end is shared with the device backend.
constexpr const char* kLayer = "ctlbase";

// A scripted answer "<function> <result> [v...]"; the default result when
// not scripted.
long answer(const char* function, long def, long* values, int max, int* count) {
  long r = def;
  // The default is put back whenever no answer is scripted, so callers never depend on what the
  // lookup left in r.
  if (!scn_layer_answer_values(kLayer, function, &r, values, max, count)) r = def;
  return r;
}

}  // namespace

app_cls_scl_cmn::app_cls_scl_cmn() = default;
app_cls_scl_cmn::~app_cls_scl_cmn() { no_ = detail_ = line_ = 0; }

void app_cls_scl_cmn::get_sclcmn_error(long* No, long* Detail, long* line) const {
  // All three targets are written or none is, so a caller passing one null pointer keeps its old
  // values in the other two.
  if (No == nullptr || Detail == nullptr || line == nullptr) return;
  *No = no_;
  *Detail = detail_;
  *line = line_;
}

long app_cls_scl_cmn::wait_crt_wifi_dev(char* name) {
  if (scn_layer_recording()) {
    int n = 0;
    long r = answer("wait_crt_wifi_dev", 0, nullptr, 0, &n);
    scn_layer_log(kLayer, "wait_crt_wifi_dev name=%s -> %ld", name != nullptr ? name : "(null)", r);
    return r;
  }
  scl::Error e;
  long r = scl::waitDevice(name, &e);
  // The comma operators make the three assignments one statement, so all of them depend on the if.
  if (r != 0) no_ = e.no, detail_ = e.detail, line_ = e.line;
  return r;
}

// The recording form of the operations answered "<result> [No Detail line]".
#define SCL_RECORD_TRIPLE(function, fmt, ...)                                                          \
  do {                                                                                                 \
    long v[3] = {0, 0, 0};                                                                             \
    int n = 0;                                                                                         \
    long r = answer(function, 0, v, 3, &n);                                                            \
    if (r != 0) {                                                                                      \
      no_ = v[0], detail_ = v[1], line_ = v[2];                                                        \
      scn_layer_log(kLayer, function fmt " -> %ld No=%ld Detail=%ld line=%ld", ##__VA_ARGS__, r, no_, \
                    detail_, line_);                                                                   \
    } else {                                                                                           \
      scn_layer_log(kLayer, function fmt " -> 0", ##__VA_ARGS__);                                      \
    }                                                                                                  \
    return r;                                                                                          \
  } while (0)

long app_cls_scl_cmn::exec_wifi_status_hard_error() {
  // The macro ends in a return, so the device code below is reached only when not recording. The
  // function name and format must be string literals, because they are joined at compile time.
  if (scn_layer_recording()) SCL_RECORD_TRIPLE("exec_wifi_status_hard_error", "");
  if (wfs_publish_hard_error() != 0) {
    no_ = scl::kErrReport, detail_ = 0, line_ = __LINE__;
    return -1;
  }
  return 0;
}

long app_cls_scl_cmn::set_system_wlan_deploy_ex(unsigned long* wpa_err, bool first) {
  if (scn_layer_recording()) {
    long v[4] = {0, 0, 0, 0};
    int n = 0;
    long r = answer("set_system_wlan_deploy_ex", 0, v, 4, &n);
    unsigned long err = r != 0 ? static_cast<unsigned long>(v[0]) : 0;
    // A null wpa_err is accepted while recording; the device path below refuses it with kErrParam.
    if (wpa_err != nullptr) *wpa_err = err;
    if (r != 0) {
      no_ = v[1], detail_ = v[2], line_ = v[3];
      scn_layer_log(kLayer, "set_system_wlan_deploy_ex first=%d -> %ld wpa_err=%lu No=%ld Detail=%ld line=%ld",
                    first ? 1 : 0, r, err, no_, detail_, line_);
    } else {
      scn_layer_log(kLayer, "set_system_wlan_deploy_ex first=%d -> 0 wpa_err=0", first ? 1 : 0);
    }
    return r;
  }
  if (wpa_err == nullptr) {
    no_ = scl::kErrParam, detail_ = 0, line_ = __LINE__;
    return -1;
  }
  *wpa_err = 0;
  // The refused request is reported by its position in the list used. Detail 2 therefore means
  // "ENABLE_NETWORK all" on the first try but "REASSOCIATE" on a retry, and reordering a list
  // changes what Detail means.
  static const char* const firstTry[] = {"RECONFIGURE", "ENABLE_NETWORK all"};
  static const char* const retry[] = {"ENABLE_NETWORK all", "REASSOCIATE"};
  scl::Error e;
  long r = first ? scl::wpaRequests(firstTry, 2, wpa_err, &e) : scl::wpaRequests(retry, 2, wpa_err, &e);
  if (r != 0) no_ = e.no, detail_ = e.detail, line_ = e.line;
  return r;
}

long app_cls_scl_cmn::set_system_reset_ex(bool flag) {
  if (scn_layer_recording()) SCL_RECORD_TRIPLE("set_system_reset_ex", " flag=%d", flag ? 1 : 0);
  static const char* const requests[] = {"REMOVE_NETWORK all", "SAVE_CONFIG"};
  unsigned long wpaErr = 0;
  scl::Error e;
  // The count selects how much of the list is sent: 1 stops after the removal, 2 also saves it.
  // The wpaErr value is dropped because this operation has no output for it; the triple still
  // tells the kinds of failure apart.
  long r = scl::wpaRequests(requests, flag ? 2 : 1, &wpaErr, &e);
  if (r != 0) no_ = e.no, detail_ = e.detail, line_ = e.line;
  return r;
}

long app_cls_scl_cmn::exec_system_wlan_if_down() {
  if (scn_layer_recording()) SCL_RECORD_TRIPLE("exec_system_wlan_if_down", "");
  scl::Error e;
  long r = scl::interfaceDown(&e);
  if (r != 0) no_ = e.no, detail_ = e.detail, line_ = e.line;
  return r;
}

long app_cls_scl_cmn::exec_system_wlan_nw_down() {
  if (scn_layer_recording()) SCL_RECORD_TRIPLE("exec_system_wlan_nw_down", "");
  static const char* const requests[] = {"DISCONNECT"};
  unsigned long wpaErr = 0;
  scl::Error e;
  long r = scl::wpaRequests(requests, 1, &wpaErr, &e);
  if (r != 0) no_ = e.no, detail_ = e.detail, line_ = e.line;
  return r;
}

long app_cls_scl_cmn::get_system_sig_lvl_disp(long strong, long inside, long weak, long* level, long* dbm) {
  if (scn_layer_recording()) {
    // These are the defaults for an unscripted call, which therefore reports level 3 at -50 dBm.
    long v[2] = {3, -50};
    int n = 0;
    long r = answer("get_system_sig_lvl_disp", 0, v, 2, &n);
    if (r != 0 && n == 0) v[0] = v[1] = 0;  // a failure without values reads nothing
    if (level != nullptr) *level = v[0];
    if (dbm != nullptr) *dbm = v[1];
    scn_layer_log(kLayer, "get_system_sig_lvl_disp strong=%ld inside=%ld weak=%ld -> %ld level=%ld dbm=%ld", strong,
                  inside, weak, r, v[0], v[1]);
    return r;
  }
  scl::Error e;
  long r = scl::signalLevel(strong, inside, weak, level, dbm, &e);
  // A result of -3 means no link and comes without a triple, so copying e here would overwrite an
  // earlier error with zeros.
  if (r != 0 && r != -3) no_ = e.no, detail_ = e.detail, line_ = e.line;
  return r;
}

bool app_cls_scl_cmn::chk_ipaddress_overlap() {
  if (scn_layer_recording()) {
    int n = 0;
    long r = answer("chk_ipaddress_overlap", 0, nullptr, 0, &n);
    scn_layer_log(kLayer, "chk_ipaddress_overlap -> %d", r != 0 ? 1 : 0);
    return r != 0;
  }
  scl::Error e;
  bool conflict = scl::addressOverlap(&e);
  // The test is on e.no and not on the result, because false means either that no conflict was
  // seen or that the check could not be carried out. Only the triple tells the two apart.
  if (e.no != 0) no_ = e.no, detail_ = e.detail, line_ = e.line;
  return conflict;
}

bool scl_valid_if_name(const char* name) {
  if (name == nullptr) return false;
  // The scan stops after 7 bytes, so an overlong or unterminated name yields 7 and is refused
  // without reading further.
  size_t n = strnlen(name, SCL_IF_NAME_MAX + 1);
  if (n == 0 || n > SCL_IF_NAME_MAX) return false;
  // Either name would pass the character test below but lead to a directory other than an
  // interface's under "/sys/class/net/".
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // This leaves 0x21 to 0x7e. A '/' would add a path component, and ':' is what signalLevel()
    // takes as the end of the name in a statistics line.
    if (c <= ' ' || c >= 0x7f || c == '/' || c == ':') return false;
  }
  return true;
}
