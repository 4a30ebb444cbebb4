# The hub's automatic power-off and its device and check-scan messages; a
# stand-in quick-launch menu in the test process answers on the message layer.
kr_add_gtest(KRUIControllerPowerTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerPowerTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_fake_scan_controller krdevctl_scripted kr_config kr_prefs kr_plist_qt
       kr_bundle_core kr_messages kr_archive kr_process kr_fourcc krlog)
target_compile_definitions(KRUIControllerPowerTest PRIVATE KR_PICKPANE_BUNDLE_ID="${KR_PICKPANE_BUNDLE_ID}")
