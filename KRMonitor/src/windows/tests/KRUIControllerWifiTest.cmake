# The hub's connection data of the network scanner: the automatic connection's
# targets (user defaults, Info.plist, the test keyring), the outcome of a
# connection, the stored scanner and the requests to the scan controller.
kr_add_gtest(KRUIControllerWifiTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerWifiTest.cpp
  LIBS kr_ui_hub kr_fake_scan_controller kr_test_keyring kr_wifi_password kr_keychain kr_config kr_prefs
       kr_plist_qt kr_bundle_core kr_bundle_qt kr_app_globals krlog)
