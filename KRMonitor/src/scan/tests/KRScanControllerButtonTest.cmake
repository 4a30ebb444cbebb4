# The button thread against the simulated scanner (arrival, polls, stalls,
# drop), with scripted controllers for the device-lock pairing, and the
# thread start, scanClick and the error-counting condition without a thread.
kr_add_gtest(KRScanControllerButtonTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerButtonTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub krusb_sim_support krdevctl_scripted kr_monitor_bridge kr_app_globals
       kr_bundle_core krlog QT)
add_dependencies(KRScanControllerButtonTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
