# The status view, the popover and the principal object's status item, under
# an offscreen QApplication, with the staged plug-in bundle's pictures and texts.
kr_add_gtest(KRMVStatusPopoverTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVStatusViewTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KRMVPopoverTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KRMVPluginResourcesTest.cpp
  LIBS krmv_window_test_support kr_plugin_bundle_core kr_plugin_host_libs kr_notification kr_clock)
target_compile_definitions(KRMVStatusPopoverTest PRIVATE KR_TEST_PLUGIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}/plugin")
