target_link_libraries(krprobe PRIVATE KrSvcOCRFrmwk PkgConfig::LEPT)
# The framework opens the engines from the staged Contents/Lib.
add_dependencies(krprobe ReadEngine InkSpot)

# krprobe ocr on pages rendered by the test.
if(KR_BUILD_TESTS)
  if(NOT TARGET kr_ocr_test_pages)
    include(${CMAKE_SOURCE_DIR}/outside/ReadEngine/tests/fixtures/pages.cmake)
  endif()
  kr_add_gtest(KrProbeOcrTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeOcrTest.cpp LIBS kr_ocr_test_pages)
  target_compile_definitions(KrProbeOcrTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeOcrTest krprobe)
endif()
