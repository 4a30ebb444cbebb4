# The scan controller's search and automatic connection against the real hub
# and delegate: targets from the user defaults, the keychain items and the
# wizard property list, the outcome through the dispatcher to the hub; virtual
# time with a recording finder, and the simulator's network side on loopback.
kr_add_gtest(KRScanControllerWifiHubTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerWifiHubTest.cpp
  LIBS kr_ui_hub kr_main_controller kr_delegate_test_support kr_scan_controller kr_scan_test_support krusb_sim_support
       krusbdriver kr_monitor_bridge kr_notification kr_wifi_password kr_keychain kr_config kr_prefs kr_plist_qt
       kr_bundle_core kr_app_globals kr_clock kr_folders krlog)
add_dependencies(KRScanControllerWifiHubTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
