# The Wi-Fi pane: its display tables, keyboard loop and height, the enable,
# reconfigure and disable flows with a stand-in network and an in-memory
# keychain, and (KRMVWiFiPaneKeychainTest) the whole enable path through the
# principal object and the settings window against a real Secret Service.
kr_add_gtest(KRMVWiFiPaneTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVWiFiPaneDisplayTest.cpp ${CMAKE_CURRENT_LIST_DIR}/KRMVWiFiPaneFlowsTest.cpp
  LIBS krmv_window_test_support kr_plugin_windows kr_plugin_bundle_core kr_plugin_host_libs kr_notification kr_clock
       kr_plist_qt)
kr_add_gtest(KRMVWiFiPaneKeychainTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVWiFiPaneKeychainTest.cpp
  LIBS krmv_window_test_support kr_plugin_bundle_core kr_plugin_host_libs kr_notification kr_clock kr_plist_qt
       kr_test_keyring)
