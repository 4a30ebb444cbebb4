target_link_libraries(krprobe PRIVATE krlog)
target_compile_definitions(krprobe PRIVATE KR_PROBE_MANAGER_APP="${KR_MANAGER_APP}")

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeTraceTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeTraceTest.cpp LIBS krlog)
  target_compile_definitions(KrProbeTraceTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeTraceTest krprobe)
endif()
