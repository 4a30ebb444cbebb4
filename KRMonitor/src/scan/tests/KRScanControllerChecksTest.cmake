# The scan controller's device checks, firmware-version check and updater
# launch, consumable counters and window hooks, with a recording hub and a
# scripted controller in slot 1 (an offscreen QApplication for the sheets).
kr_add_gtest(KRScanControllerChecksTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerChecksTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted kr_recording_hub kr_plist_qt kr_bundle_core krusbdriver WIDGETS)
