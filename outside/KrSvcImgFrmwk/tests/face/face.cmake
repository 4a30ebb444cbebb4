# Tests of the per-face processing: the judgements over reduced copies and the
# face operations, on pages the tests render themselves.
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_CURRENT_LIST_DIR}/../fixtures/fixtures.cmake)
endif()

kr_add_gtest(img_analysis_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_analysis_test.cpp
  LIBS kr_img_fixtures KrSvcImgFrmwk PkgConfig::LEPT)
target_include_directories(img_analysis_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src)

kr_add_gtest(img_face_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_face_test.cpp
  LIBS kr_img_fixtures KrSvcImgFrmwk PkgConfig::LEPT)
target_include_directories(img_face_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src)
# The device profile and gamma tables of the staged bundle (the job's tones).
add_dependencies(img_face_test kr_gamma_tables kr_device_profiles)

kr_add_gtest(img_sheet_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_sheet_test.cpp
  LIBS kr_img_fixtures KrSvcImgFrmwk)
target_include_directories(img_sheet_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src)
