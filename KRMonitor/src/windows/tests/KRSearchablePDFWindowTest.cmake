kr_add_gtest(KRSearchablePDFWindowTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRSearchablePDFWindowTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_alert_test_app kr_fake_scan_controller kr_monitor_bridge kr_notification kr_plist_qt
       kr_bundle_core kr_process kr_plugin_bundle_iface kr_fourcc)
