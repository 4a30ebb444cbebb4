find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRContinueScanWindowTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRContinueScanWindowTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_fake_scan_controller krdevctl_scripted kr_help kr_plugin_bundle_iface kr_bundle_core
       kr_test_support Qt6::Test)
