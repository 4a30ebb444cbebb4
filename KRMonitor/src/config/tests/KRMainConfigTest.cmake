# The user-defaults configuration object over the manager's preferences domain.
kr_add_gtest(KRMainConfigTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMainConfigTest.cpp
  LIBS kr_config_test_util kr_config kr_prefs kr_bundle_core kr_test_support)
