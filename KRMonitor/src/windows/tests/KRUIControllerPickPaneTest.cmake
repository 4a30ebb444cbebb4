# The quick-launch menu, with the stand-in program as the menu in a private
# copy of the manager's bundle.
kr_add_gtest(KRUIControllerPickPaneTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerPickPaneTest.cpp
  LIBS kr_ui_hub kr_fake_scan_controller krdevctl_scripted kr_config kr_plist_qt kr_bundle_core kr_tempfile
       kr_folders kr_process)
add_dependencies(KRUIControllerPickPaneTest kr_outside_standin kr_manager)
