find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMainControllerDeliveryTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerDeliveryTest.cpp
  LIBS kr_main_controller kr_ui_hub kr_delegate_test_support kr_fake_scan_controller kr_monitor_bridge kr_notification kr_plugin_bundle_iface
       KrSvcPDFMaker Qt6::Widgets Qt6::Test)
