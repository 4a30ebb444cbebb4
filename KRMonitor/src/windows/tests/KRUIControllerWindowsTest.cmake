kr_add_gtest(KRUIControllerWindowsTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerWindowsTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_fake_scan_controller kr_monitor_bridge kr_alert_test_app kr_bundle_core
       krdevctl_scripted)
