# The searchable-PDF finishing against the recording hub, a recording plug-in,
# real PDF files in the sandbox and a string table of the test's own (alerts
# answered by the test's alert answerer).
kr_add_gtest(KRScanControllerSearchableTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerSearchableTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub kr_alert_test_app kr_monitor_bridge kr_notification
       kr_tempfile kr_app_globals kr_localized kr_recording_plugin kr_ocr_process kr_config kr_plist_qt
       kr_bundle_core KrSvcPDFMaker kr_test_support krlog WIDGETS)
