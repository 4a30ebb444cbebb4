# The network scanner's search and automatic connection on virtual time (a
# recording finder, the recording hub, the fake timer service shared with the
# attach tests; one case against the simulated scanner on loopback), the
# search destination setting, and the real timer service and the reachability
# stand-in on a QCoreApplication's event loop.
kr_add_gtest(KRScanControllerWifiSearchTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerWifiSearchTest.cpp ${CMAKE_CURRENT_LIST_DIR}/KRWifiSearchServicesTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted kr_recording_hub kr_app_globals kr_notification
       kr_monitor_bridge kr_prefs kr_bundle_core kr_clock kr_folders krlog kr_test_support QT)
target_include_directories(KRScanControllerWifiSearchTest PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(KRScanControllerWifiSearchTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
