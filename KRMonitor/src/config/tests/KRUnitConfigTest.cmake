# The carrier-sheet unit store.
kr_add_gtest(KRUnitConfigTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUnitConfigTest.cpp
  LIBS kr_config_test_util kr_config kr_prefs kr_plist_qt kr_bundle_core kr_test_support krlog)
