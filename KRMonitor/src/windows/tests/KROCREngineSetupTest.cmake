kr_add_gtest(KROCREngineSetupTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KROCREngineSetupTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_fake_scan_controller kr_monitor_bridge kr_notification kr_plist_qt kr_bundle_core kr_prefs
       kr_common kr_common_core KrSvcOCRFrmwk kr_plugin_bundle_iface kr_fourcc)
# The framework opens the staged engine library (Contents/Lib).
add_dependencies(KROCREngineSetupTest ReadEngine)
