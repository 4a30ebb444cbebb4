# The General pane, its link fields and pop-up button, under an offscreen
# QApplication with the staged plug-in bundle's texts.
find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMVGeneralPaneTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVGeneralPaneTest.cpp
  LIBS krmv_window_test_support kr_plugin_bundle_core kr_plugin_host_libs kr_notification kr_clock kr_plist_qt
       Qt6::Test)
