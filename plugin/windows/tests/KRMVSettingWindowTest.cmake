# The settings window: placement rules (Mac numbers), the window itself and
# its wiring into the principal object, under an offscreen QApplication (made
# in KRMVSettingWindowTest.cpp) on a set 1440 x 900 screen.
find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMVSettingWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVSettingWindowTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KRMVSettingWindowWiringTest.cpp
  LIBS kr_plugin_bundle_core kr_plugin_host_libs kr_notification kr_clock kr_plist_qt Qt6::Test)
target_compile_definitions(KRMVSettingWindowTest PRIVATE
  KR_TEST_PLUGIN_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/plugin/resources"
  KR_TEST_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts/plugin-windows")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/artifacts/plugin-windows")
