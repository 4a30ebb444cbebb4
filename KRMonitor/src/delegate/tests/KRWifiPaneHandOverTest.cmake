# The plug-in's Wi-Fi pane end to end in one process, as the manager runs it:
# the application delegate, the hub with the staged plug-in loaded, the scan
# controller with the simulated scanner on USB (its network side on loopback),
# a stand-in for the computer's wireless network and the test Secret Service.
kr_add_gtest(KRWifiPaneHandOverTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRWifiPaneHandOverTest.cpp
  LIBS kr_main_controller kr_ui_hub kr_scan_controller kr_wifi_password kr_hostid kr_test_keyring krusb_sim_support
       kr_test_support kr_folders kr_bundle_core kr_string_format kr_prefs kr_notification kr_plugin_bundle_iface krlog)
target_include_directories(KRWifiPaneHandOverTest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
# A plug-in host, as the manager is; the plug-in and the simulator are defined later.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kr_plugin_host KRWifiPaneHandOverTest)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies KRWifiPaneHandOverTest
  KorrivanMavlorinEdition kr-scanner-sim kr_gamma_tables kr_device_profiles)
