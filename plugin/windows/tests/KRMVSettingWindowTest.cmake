# The settings window: placement rules (Mac numbers), the window itself and
# its wiring into the principal object, under an offscreen QApplication on a
# set 1440 x 900 screen.
find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMVSettingWindowTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVSettingWindowTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KRMVSettingWindowWiringTest.cpp
  LIBS krmv_window_test_support kr_plugin_bundle_core kr_plugin_host_libs kr_notification kr_clock kr_plist_qt
       Qt6::Test)
