// Reporting the Wi-Fi status to the rest of the firmware.
//
// send_wpa_status() publishes the status for the firmware's other programs;
// 0 on success, non-zero on failure.
//
// Device backend: the status is written atomically (temporary file and
// rename, scn_root.h prefix) to WFS_STATUS_FILE as one decimal line, e.g.
// "3\n"; the firmware's programs read that file. A value outside 1..3 is
// refused (-1) and the file stays as it was; a write failure gives -1.
// wfs_publish_hard_error() writes "0\n" (WFS_STATUS_HARD_ERROR): the Wi-Fi
// device failed and no link status will follow.
//
// Recording backend (layer "wisend"): each report is logged as
// "send_wpa_status status=<n> -> <result>"; a scripted line
// "send_wpa_status <result>" answers it (default 0).
#pragma once

constexpr const char* WFS_STATUS_FILE = "/tmp/scanner/app/wfs_status";
constexpr int WFS_STATUS_HARD_ERROR = 0;

class app_cls_wfs_status {
 public:
  enum WPA_STATUS {
    WPA_STATUS_NO_LINK = 1,     // no link
    WPA_STATUS_WEAK = 2,        // link at display level 0, or an address conflict
    WPA_STATUS_CONNECTED = 3,   // link at display level 1 to 3
  };

  app_cls_wfs_status();
  virtual ~app_cls_wfs_status();
  app_cls_wfs_status(const app_cls_wfs_status&) = delete;
  app_cls_wfs_status& operator=(const app_cls_wfs_status&) = delete;

  long send_wpa_status(WPA_STATUS status);
};

// Publishes the Wi-Fi hardware error; 0 on success, -1 on failure. The
// recording backend logs "wfs_publish_hard_error -> <result>", scripted by
// "wfs_publish_hard_error <result>" (default 0), and writes nothing.
long wfs_publish_hard_error();
