find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMainControllerStartTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerStartTest.cpp
  LIBS kr_main_controller kr_fake_scan_controller kr_alert_test_app kr_alert kr_monitor_bridge kr_notification
       kr_config kr_prefs kr_plist_qt kr_bundle_core kr_bundle_qt kr_hostid kr_launch kr_process kr_app_globals
       kr_common krlog kr_localized kr_plugin_bundle_iface kr_delegate_test_support Qt6::Test)
# The shutdown case loads the staged OCR engine library.
add_dependencies(KRMainControllerStartTest ReadEngine)
target_include_directories(KRMainControllerStartTest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
