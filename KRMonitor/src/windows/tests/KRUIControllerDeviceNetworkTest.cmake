# The hub's network change and refresh with a real network scanner: the scan
# controller attaches the simulator's network personality on loopback.
kr_add_gtest(KRUIControllerDeviceNetworkTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerDeviceNetworkTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_scan_controller kr_scan_test_support krusb_sim_support krusbdriver
       kr_monitor_bridge kr_notification kr_wifi_password kr_keychain kr_config kr_bundle_core kr_app_globals kr_clock
       krlog)
add_dependencies(KRUIControllerDeviceNetworkTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
