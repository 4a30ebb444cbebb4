# The launchers of the firmware updater and the Wi-Fi setup tool, played by the
# stand-in program in a copy of the staged manager bundle, and a library that
# stands in for the image filters.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_library(kr_delegate_test_filter_library MODULE ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerLaunchFilterLib.cpp)
kr_add_gtest(KRMainControllerLaunchTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMainControllerLaunchTest.cpp
  LIBS kr_main_controller kr_ui_hub kr_fake_scan_controller kr_folders kr_plist_qt kr_process kr_bundle_core krlog
       Qt6::Test)
target_compile_definitions(KRMainControllerLaunchTest PRIVATE
  KR_TEST_FILTER_LIBRARY="$<TARGET_FILE:kr_delegate_test_filter_library>")
add_dependencies(KRMainControllerLaunchTest kr_outside_standin kr_manager kr_delegate_test_filter_library)
target_include_directories(KRMainControllerLaunchTest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
