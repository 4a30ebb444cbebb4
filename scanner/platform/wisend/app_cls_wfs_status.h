// Reporting the Wi-Fi status to the rest of the firmware.
//
// send_wpa_status() publishes the status for the firmware's other programs;
// 0 on success, non-zero on failure.
//
// Recording backend (layer "wisend"): each report is logged as
// "send_wpa_status status=<n> -> <result>"; a scripted line
// "send_wpa_status <result>" answers it (default 0).
#pragma once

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
