find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRCropMessageWindowTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRCropMessageWindowTest.cpp
  LIBS kr_ui_hub kr_alert_test_app kr_fake_scan_controller kr_common kr_config kr_help kr_messages kr_process kr_archive
       kr_plist_qt kr_bundle_core krlog krdevctl Qt6::Test)
