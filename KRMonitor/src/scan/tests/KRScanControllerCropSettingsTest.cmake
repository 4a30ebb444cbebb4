# The job settings record, the carrier-sheet page size and the paper sizes,
# with the partner settings and the configuration in the sandbox's preferences
# domain of a manager bundle of the test's own.
kr_add_gtest(KRScanControllerCropSettingsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerCropSettingsTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_partner_profiles kr_recording_hub kr_config kr_prefs kr_bundle_core
       kr_app_globals krlog QT)
