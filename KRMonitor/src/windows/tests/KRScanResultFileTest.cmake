kr_add_gtest(KRScanResultFileTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanResultFileTest.cpp
  LIBS kr_ui_hub kr_fake_scan_controller krdevctl_scripted kr_alert_test_app kr_plist_qt kr_bundle_core kr_clock
       kr_tempfile)
