find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRAlertSheetTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRAlertSheetTest.cpp
  LIBS kr_shell_alert kr_help kr_bundle_core Qt6::Test)
