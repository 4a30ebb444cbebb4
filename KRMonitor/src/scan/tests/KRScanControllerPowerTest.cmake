# System sleep, wake and user switching of the scan controller: power
# messages and session changes injected through the scripted power source,
# scripted device controllers in the slots, the recording hub.
kr_add_gtest(KRScanControllerPowerTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerPowerTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub krdevctl_scripted kr_monitor_bridge kr_app_globals
       kr_bundle_core krlog kr_power QT)
add_dependencies(KRScanControllerPowerTest kr_gamma_tables kr_device_profiles)
