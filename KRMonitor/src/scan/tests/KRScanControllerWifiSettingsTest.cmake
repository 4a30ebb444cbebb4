# The scan controller's Wi-Fi settings over USB against the simulated scanner
# of the edition's model in slot 1 (real transport and controller), with a
# recording hub.
kr_add_gtest(KRScanControllerWifiSettingsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerWifiSettingsTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted krusb_sim_support kr_recording_hub kr_app_globals
       kr_usb_ids kr_bundle_core krlog kr_test_support QT)
add_dependencies(KRScanControllerWifiSettingsTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
