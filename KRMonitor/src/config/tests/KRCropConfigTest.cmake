# The crop information file.
kr_add_gtest(KRCropConfigTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRCropConfigTest.cpp
  LIBS kr_config kr_plist_qt kr_test_support)
