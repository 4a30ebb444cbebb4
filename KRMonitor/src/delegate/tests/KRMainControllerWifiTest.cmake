# The wizard property list, the automatic connection and the plug-in's Wi-Fi
# requests, over the recording hub and plug-in, the recording scan controller
# and the test keyring.
find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMainControllerWifiTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerWifiTest.cpp
  LIBS kr_main_controller kr_ui_hub kr_delegate_test_support kr_fake_scan_controller kr_monitor_bridge kr_notification
       kr_plugin_bundle_iface kr_wifi_password kr_keychain kr_mgr_scramble kr_test_keyring kr_plist_qt
       kr_prefs kr_bundle_core krlog Qt6::Test)
