kr_add_gtest(KRUIControllerHubTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerHubTest.cpp
  LIBS kr_ui_hub kr_alert_test_app kr_fake_scan_controller krdevctl_scripted kr_notification kr_prefs kr_plist_qt
       kr_bundle_core kr_app_globals krlog)
