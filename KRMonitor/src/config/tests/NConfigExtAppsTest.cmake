# The extension-application registry, settings lists and discovery, with the
# store's own lists backend over bundles, settings files and extension
# folders made in the test's root.
kr_add_gtest(NConfigExtAppsTest QT SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NConfigExtAppsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NConfigExtAppSettingsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRExtAppDiscoveryTest.cpp
  LIBS kr_config_test_util kr_config kr_launch kr_prefs kr_plist_qt kr_bundle_core kr_folders krlog kr_app_globals
       kr_common)
