# The hub's crop tool hand-off with the stand-in program as the crop tool, and
# the end of the crop message over the recording scan controller.
kr_add_gtest(KRUIControllerCropTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerCropTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_fake_scan_controller kr_alert_test_app krdevctl_scripted krdevctl
       kr_config kr_tempfile kr_messages kr_process kr_bundle_core kr_plist_qt kr_test_support krlog)
target_compile_definitions(KRUIControllerCropTest PRIVATE KR_CROP_BUNDLE_ID="${KR_CROP_BUNDLE_ID}")
add_dependencies(KRUIControllerCropTest kr_outside_standin)
