find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRErrorMessageWindowTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRErrorMessageWindowTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_fake_scan_controller krdevctl_scripted kr_alert_test_app kr_help kr_plugin_bundle_iface
       kr_monitor_bridge kr_bundle_core kr_bundle_qt kr_app_globals kr_test_support Qt6::Test)
