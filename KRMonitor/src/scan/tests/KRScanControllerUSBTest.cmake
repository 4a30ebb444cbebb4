# USB arrival and switching of the scan controller against simulated scanners
# (real transports, arrival client and controllers), with a recording hub and
# an offscreen QApplication whose timers answer the alerts.
kr_add_gtest(KRScanControllerUSBTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerUSBTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted krusb_sim_support kr_recording_hub kr_monitor_bridge kr_notification
       kr_alert kr_alert_test_app kr_config kr_usb_ids kr_bundle_core krlog kr_app_globals WIDGETS)
add_dependencies(KRScanControllerUSBTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
