kr_add_gtest(KRUIControllerRenameTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerRenameTest.cpp
  LIBS kr_ui_hub kr_fake_scan_controller krdevctl krusbdriver kr_config kr_common kr_common_core kr_app_globals
       kr_plist_qt kr_bundle_core kr_bundle_qt kr_clock kr_test_support krlog)
