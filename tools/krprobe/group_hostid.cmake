target_link_libraries(krprobe PRIVATE kr_hostid)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeHostIdTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeHostIdTest.cpp LIBS kr_hostid)
  target_compile_definitions(KrProbeHostIdTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeHostIdTest krprobe)
endif()
