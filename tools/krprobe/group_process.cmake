target_link_libraries(krprobe PRIVATE kr_process)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeProcessTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeProcessTest.cpp LIBS kr_process)
  target_include_directories(KrProbeProcessTest PRIVATE ${CMAKE_SOURCE_DIR}/platform/process/tests)
  target_compile_definitions(KrProbeProcessTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeProcessTest krprobe)
endif()
