# The scan job's start against a scripted scanner, the recording hub and a
# recording plug-in, with an offscreen QApplication whose timers answer the alerts.
kr_add_gtest(KRScanControllerJobStartTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerJobStartTest.cpp
  LIBS kr_scan_controller kr_ocr_process kr_scan_test_support krdevctl_scripted kr_recording_hub kr_notification kr_alert
       kr_alert_test_app kr_config kr_prefs kr_bundle_core kr_localized kr_recording_plugin WIDGETS)
add_dependencies(KRScanControllerJobStartTest kr_device_profiles)
