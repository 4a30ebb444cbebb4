# The scan job's finish, cancel and continue against the recording hub, a
# recording plug-in and real files in the sandbox (alerts answered by the
# test's alert answerer).
kr_add_gtest(KRScanControllerFinishTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerFinishTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub kr_alert_test_app kr_monitor_bridge kr_notification
       kr_tempfile kr_app_globals kr_localized kr_recording_plugin kr_ocr_process kr_test_support krlog WIDGETS)
