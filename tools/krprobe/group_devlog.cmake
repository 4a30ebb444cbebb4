target_link_libraries(krprobe PRIVATE krdevctl_commandlog krlog kr_clock)

# krprobe devlog write against the command log's own output for the same entries.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeDevLogTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeDevLogTest.cpp
    LIBS krdevctl_commandlog krlog kr_clock)
  target_compile_definitions(KrProbeDevLogTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeDevLogTest krprobe)
endif()
