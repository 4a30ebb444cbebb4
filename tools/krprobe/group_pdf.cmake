target_link_libraries(krprobe PRIVATE KrSvcPDFMaker)

# krprobe pdf make, words, attr and bitmap end to end on faces rendered by the
# test; the text layer read back with pdftotext.
if(KR_BUILD_TESTS)
  if(NOT TARGET kr_img_fixtures)
    include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
  endif()
  kr_add_gtest(KrProbePdfTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbePdfTest.cpp LIBS kr_img_fixtures)
  target_compile_definitions(KrProbePdfTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbePdfTest krprobe)
endif()
