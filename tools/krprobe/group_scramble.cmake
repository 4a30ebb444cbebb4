target_link_libraries(krprobe PRIVATE kr_mgr_scramble kr_scrambler)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeScrambleTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScrambleTest.cpp
    LIBS kr_mgr_scramble kr_scrambler)
  target_compile_definitions(KrProbeScrambleTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeScrambleTest krprobe)
endif()
