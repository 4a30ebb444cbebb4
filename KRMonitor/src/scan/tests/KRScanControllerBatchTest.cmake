# Batch commands, power settings, carrier-sheet settings and menu scans of the
# scan controller against the simulated edition's scanner (real transports,
# arrival client and controller) with a recording hub and plug-in.
kr_add_gtest(KRScanControllerBatchTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerBatchTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krusb_sim_support kr_recording_hub kr_notification kr_config
       kr_prefs kr_bundle_core kr_app_globals kr_recording_plugin kr_fourcc kr_alert_test_app WIDGETS)
add_dependencies(KRScanControllerBatchTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
