# Tests of the codec and image core (the face processing has tests/face/).
set(KR_IMG_TEST_LIBS KrSvcImgFrmwk PkgConfig::TURBOJPEG PkgConfig::LEPT)

kr_add_gtest(krimg_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_codec_test.cpp ${CMAKE_CURRENT_LIST_DIR}/img_core_test.cpp
  LIBS ${KR_IMG_TEST_LIBS})
target_include_directories(krimg_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
add_dependencies(krimg_core_tests kr_gamma_tables)

# The JPEG fuzz target and its mutation driver: a few seconds in every run.
kr_add_gtest(krimg_fuzz_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_jpeg_fuzz.cpp
  LIBS ${KR_IMG_TEST_LIBS} kr_test_fuzz)
target_include_directories(krimg_fuzz_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)

# krprobe img on fixtures made by the test.
if(NOT KR_IMG_NO_PROBE_TEST)
  kr_add_gtest(krimg_probe_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/img_probe_test.cpp
    LIBS ${KR_IMG_TEST_LIBS})
  target_include_directories(krimg_probe_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
  target_compile_definitions(krimg_probe_tests PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(krimg_probe_tests krprobe)
endif()
