# Custom page sizes of the configuration store's two settings sets.
kr_add_gtest(KRCustomPageSizesTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRCustomPageSizesTest.cpp
  LIBS kr_config_test_util kr_config krlog kr_app_globals)
