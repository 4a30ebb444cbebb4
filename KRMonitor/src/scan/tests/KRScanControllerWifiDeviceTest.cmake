# The network scanner's attach, release and events in the scan controller:
# the refusals and the event reactions over a recording hub, a recording
# device finder and virtual timers, and attach, release, the control
# connection, the signal intensity and the wire's events against the
# simulated scanner's network personality on loopback (real framework and
# network controller).
kr_add_gtest(KRScanControllerWifiDeviceTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerWifiDeviceTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted krusb_sim_support kr_recording_hub kr_monitor_bridge
       kr_notification kr_bundle_core krlog kr_app_globals kr_clock QT)
add_dependencies(KRScanControllerWifiDeviceTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
