# The scan controller's life: first and second stage set-up with the configured
# device type, the globals and locks, the button thread, the release of every
# model controller by the shutdown and the teardown, and the plain accessors.
kr_add_gtest(KRScanControllerTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted kr_recording_hub kr_prefs kr_bundle_core krusbdriver krlog QT)
