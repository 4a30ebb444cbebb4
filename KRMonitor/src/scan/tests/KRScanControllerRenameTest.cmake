# The scan controller's renaming of a job's output files (serial numbers of
# same-second PDF files, the rename panel with its checks and alerts, the
# cancel question) and its small file operations, over files the test makes,
# with the configuration open and an offscreen QApplication whose timers
# answer the alerts.
kr_add_gtest(KRScanControllerRenameTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerRenameTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub kr_alert kr_alert_test_app kr_config kr_localized
       kr_bundle_core kr_clock kr_test_support krlog WIDGETS)
