# The status view, the popover and the principal object's status item, under
# an offscreen QApplication, with the staged plug-in bundle's pictures and texts.
kr_add_gtest(KRMVStatusPopoverTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVStatusPopoverTestApp.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KRMVStatusViewTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KRMVPopoverTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KRMVPluginResourcesTest.cpp
  LIBS kr_plugin_bundle_core kr_plugin_host_libs kr_notification kr_clock)
target_compile_definitions(KRMVStatusPopoverTest PRIVATE
  KR_TEST_PLUGIN_BUNDLE="${KR_MANAGER_CONTENTS}/PlugIns/KorrivanMavlorinEdition.bundle"
  KR_TEST_PLUGIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}/plugin"
  KR_TEST_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts/plugin-windows")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/artifacts/plugin-windows")
