# The recording hub and plug-in of the delegate's tests (support/), and the
# dispatcher's test. The plug-in's notification names come from its headers
# (constants only: nothing of the plug-in is linked).
add_library(kr_delegate_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/KRRecordingHub.cpp)
target_include_directories(kr_delegate_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(kr_delegate_test_support PUBLIC kr_ui_hub kr_plugin_bundle_iface Qt6::Widgets)

find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMainControllerDispatchTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerDispatchTest.cpp
  LIBS kr_main_controller kr_delegate_test_support kr_alert_test_app kr_fake_scan_controller krdevctl_scripted
       kr_monitor_bridge kr_notification kr_localized kr_bundle_core kr_process Qt6::Test)
target_include_directories(KRMainControllerDispatchTest PRIVATE ${PROJECT_SOURCE_DIR}/plugin/windows)
