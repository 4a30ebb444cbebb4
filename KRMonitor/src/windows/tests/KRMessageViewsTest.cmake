find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMessageViewsTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMessageViewsTest.cpp
  LIBS kr_ui_hub kr_help kr_bundle_core Qt6::Test)
