target_link_libraries(krprobe PRIVATE kr_tempfile)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeTempFileTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeTempFileTest.cpp LIBS kr_tempfile)
  target_compile_definitions(KrProbeTempFileTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeTempFileTest krprobe)
endif()
