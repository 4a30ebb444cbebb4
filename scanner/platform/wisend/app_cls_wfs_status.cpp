// Wi-Fi status reports: one status file that the firmware's programs read.
#include "app_cls_wfs_status.h"

#include <cstdio>

#include "app_cmn_lowbase.h"
#include "scn_layer.h"

namespace {

constexpr const char* kLayer = "wisend";

// Writes the value as one decimal line; n counts the newline but not the terminator, so 3 becomes
// the two bytes "3\n".
long publish(int value) {
  char text[16];
  int n = std::snprintf(text, sizeof(text), "%d\n", value);
  return app_cmn_write_file_atomic(WFS_STATUS_FILE, text, static_cast<size_t>(n), 0644) == 0 ? 0 : -1;
}

}  // namespace

app_cls_wfs_status::app_cls_wfs_status() = default;
app_cls_wfs_status::~app_cls_wfs_status() = default;

long app_cls_wfs_status::send_wpa_status(WPA_STATUS status) {
  const int value = static_cast<int>(status);
  if (scn_layer_recording()) {
    long r = 0;
    int e = 0;
    // Without a scripted answer the report counts as successful.
    if (!scn_layer_answer(kLayer, "send_wpa_status", &r, &e)) r = 0;
    scn_layer_log(kLayer, "send_wpa_status status=%d -> %ld", value, r);
    return r;
  }
  // Checked only after the recording branch, so a recorded run logs out-of-range values as well.
  if (value < WPA_STATUS_NO_LINK || value > WPA_STATUS_CONNECTED) return -1;
  return publish(value);
}

long wfs_publish_hard_error() {
  if (scn_layer_recording()) {
    long r = 0;
    int e = 0;
    if (!scn_layer_answer(kLayer, "wfs_publish_hard_error", &r, &e)) r = 0;
    scn_layer_log(kLayer, "wfs_publish_hard_error -> %ld", r);
    return r;
  }
  // Calls publish directly, because send_wpa_status would refuse 0 as below WPA_STATUS_NO_LINK.
  return publish(WFS_STATUS_HARD_ERROR);
}
