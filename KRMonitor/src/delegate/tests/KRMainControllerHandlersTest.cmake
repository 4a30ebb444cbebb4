# The handlers of the companion programs and the settings-application watch,
# over the recording hub and scan controller, with stand-in programs inside
# test bundles as the senders and the quick-launch menu.
find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMainControllerHandlersTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerHandlersTest.cpp
  LIBS kr_main_controller kr_delegate_test_support kr_fake_scan_controller kr_config kr_tempfile kr_archive
       kr_messages kr_process kr_plist_qt kr_bundle_core kr_monitor_bridge kr_notification krlog Qt6::Test)
target_compile_definitions(KRMainControllerHandlersTest PRIVATE KR_PICKPANE_BUNDLE_ID="${KR_PICKPANE_BUNDLE_ID}")
add_dependencies(KRMainControllerHandlersTest kr_outside_standin)
