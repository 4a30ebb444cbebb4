kr_add_gtest(KRUIControllerDockTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerDockTest.cpp
  LIBS kr_ui_hub kr_fake_scan_controller krdevctl_scripted kr_config kr_alert kr_plist_qt kr_bundle_core krlog)
