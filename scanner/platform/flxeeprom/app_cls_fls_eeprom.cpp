// The scanner's EEPROM settings: read from the driver's export and applied.
#include "app_cls_fls_eeprom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app_cmn_lowbase.h"
#include "scn_layer.h"
#include "scn_root.h"

namespace {

constexpr const char* kLayer = "flxeeprom";

bool validHostName(const char* s, size_t n) {
  if (n == 0 || n > 63 || s[0] == '-') return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// 0, or -errno.
int writeNode(const char* fixed, const char* text, size_t n) {
  char path[SCN_PATH_MAX_LEN + 1];
  int rc = scn_root_path(fixed, path, sizeof(path));
  if (rc != 0) return rc;
  int fd = open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  ssize_t w;
  do {
    w = write(fd, text, n);
  } while (w < 0 && errno == EINTR);
  int err = w < 0 ? errno : (static_cast<size_t>(w) != n ? EIO : 0);
  if (close(fd) != 0 && err == 0) err = errno;
  return -err;
}

}  // namespace

app_cls_fls_eeprom::app_cls_fls_eeprom() = default;
app_cls_fls_eeprom::~app_cls_fls_eeprom() { no_ = detail_ = line_ = 0; }

long app_cls_fls_eeprom::set_eeprom_info() {
  if (scn_layer_recording()) {
    long r = 0;
    long v[3] = {0, 0, 0};
    int n = 0;
    if (!scn_layer_answer_values(kLayer, "set_eeprom_info", &r, v, 3, &n)) r = 0;
    if (r != 0) {
      no_ = v[0];
      detail_ = v[1];
      line_ = v[2];
      scn_layer_log(kLayer, "set_eeprom_info -> %ld No=%ld Detail=%ld line=%ld", r, no_, detail_, line_);
    } else {
      scn_layer_log(kLayer, "set_eeprom_info -> 0");
    }
    return r;
  }
  char name[128];
  unsigned long n =
      app_cmn_get_private_profile_string("eeprom", "HostName", "", name, sizeof(name), FLS_EEPROM_FILE);
  if (n == 0) return 0;  // nothing to apply
  if (!validHostName(name, n)) {
    no_ = 1;
    detail_ = 0;
    line_ = __LINE__;
    return -1;
  }
  if (int rc = writeNode(FLS_HOSTNAME_NODE, name, n); rc != 0) {
    no_ = 2;
    detail_ = rc;
    line_ = __LINE__;
    return -1;
  }
  return 0;
}

void app_cls_fls_eeprom::get_fsleeprom_error(long* No, long* Detail, long* line) const {
  if (No == nullptr || Detail == nullptr || line == nullptr) return;
  *No = no_;
  *Detail = detail_;
  *line = line_;
}
