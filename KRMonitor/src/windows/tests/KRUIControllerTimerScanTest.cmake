# The hub's timer-scan countdown, extension-application registration and the
# look-up of running applications, over the recording scan controller.
kr_add_gtest(KRUIControllerTimerScanTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerTimerScanTest.cpp
  LIBS kr_ui_hub kr_fake_scan_controller kr_monitor_bridge kr_config kr_process kr_plist_qt kr_fourcc kr_bundle_core
       kr_test_support krlog)
