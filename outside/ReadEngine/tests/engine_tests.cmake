# Tests of libReadEngine on pages they render themselves.
if(NOT TARGET kr_ocr_test_pages)
  include(${CMAKE_CURRENT_LIST_DIR}/fixtures/pages.cmake)
endif()

# kr_add_engine_gtest(<name> SOURCES ... [LIBS ...]): as kr_add_gtest, with
# the recogniser held to one thread per test process (OMP_THREAD_LIMIT is read
# when the recogniser's library loads, so it is set in the test's
# environment), as the OCR processes run it.
function(kr_add_engine_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kr_test_main ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KR_STAGE_DIR=${KR_STAGE_DIR};OMP_THREAD_LIMIT=1")
endfunction()

kr_add_engine_gtest(ReadEngineTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadEngineTest.cpp
  LIBS kr_read_engine_core kr_ocr_engine_common kr_ocr_test_pages ${CMAKE_DL_LIBS})
target_compile_definitions(ReadEngineTest PRIVATE KR_READ_ENGINE_SO="$<TARGET_FILE:ReadEngine>")
add_dependencies(ReadEngineTest ReadEngine)
