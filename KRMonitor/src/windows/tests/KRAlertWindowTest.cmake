find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRAlertWindowTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRAlertWindowTest.cpp
  LIBS kr_ui_hub kr_alert_test_app kr_fake_scan_controller kr_notification kr_plist_qt kr_bundle_core Qt6::Test)
