# The application lists and the extension-application settings readers, with
# the store's own lists backend and desktop entries made in the test's root.
kr_add_gtest(NConfigAppsTest QT SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NConfigAppsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRExtAppConfigTest.cpp
  LIBS kr_config_test_util kr_config kr_launch kr_prefs kr_plist_qt kr_bundle_core kr_folders krlog kr_app_globals
       kr_common)
