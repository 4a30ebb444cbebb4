kr_add_gtest(KRErrorTextsTableTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRErrorTextsTableTest.cpp
  LIBS kr_ui_hub kr_fake_scan_controller kr_bundle_core)
