# The extension-application look-up, the existence check, the active setting
# copied into the configuration and forgetting the launched application, over
# the "Extension App List" of a manager bundle of the test's own.
kr_add_gtest(KRScanControllerExtAppsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerExtAppsTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub kr_config kr_prefs kr_plist_qt kr_bundle_core
       kr_tempfile kr_app_globals krlog QT)
