# The crop tool's checks of the scan controller over sheet records the test
# makes: the crop-failure check (also through the finish with "Crop Report"
# on) and the overhead-model sheet look-up.
kr_add_gtest(KRScanControllerCropTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerCropTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub kr_alert_test_app kr_monitor_bridge kr_notification
       kr_tempfile kr_app_globals kr_localized kr_recording_plugin kr_ocr_process kr_test_support krlog WIDGETS)
