find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMonitorWndControllerTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMonitorWndControllerTest.cpp
  LIBS kr_ui_hub kr_screen_geometry Qt6::Test)
