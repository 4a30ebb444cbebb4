kr_add_gtest(KRUIControllerScanTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerScanTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_alert_test_app kr_fake_scan_controller krdevctl_scripted kr_notification kr_monitor_bridge
       kr_plist_qt kr_bundle_core kr_bundle_qt kr_test_support)
