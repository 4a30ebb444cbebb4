kr_add_gtest(KRErrorMessageKeysTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRErrorMessageKeysTest.cpp
  LIBS kr_ui_hub kr_alert_test_app kr_plist_qt kr_bundle_core kr_common kr_shell_globals)
