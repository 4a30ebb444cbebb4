kr_add_gtest(KRUIControllerDeviceTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerDeviceTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_fake_scan_controller krdevctl_scripted krusbdriver kr_monitor_bridge
       kr_notification kr_wifi_password kr_keychain kr_config kr_plist_qt kr_bundle_core kr_app_globals krlog)
