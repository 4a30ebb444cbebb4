find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRAboutWindowTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRAboutWindowTest.cpp
  LIBS kr_ui_hub kr_alert_test_app kr_fake_scan_controller krdevctl_scripted krdevctl krusbdriver kr_common
       kr_common_core kr_help kr_launch kr_app_globals kr_plist_qt kr_bundle_core kr_bundle_qt kr_string_format krlog
       Qt6::Test)
