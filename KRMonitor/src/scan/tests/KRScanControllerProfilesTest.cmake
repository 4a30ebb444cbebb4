# Profiles and device properties: the job's 23 device properties from the
# partner settings in the sandbox's preferences, and the profile and output
# file type of a sheet.
kr_add_gtest(KRScanControllerProfilesTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerProfilesTest.cpp
  LIBS kr_scan_controller kr_partner_profiles krdevctl_scripted kr_recording_hub kr_prefs kr_bundle_core QT)
