target_link_libraries(krprobe PRIVATE krusbdriver krdevctl_standalone_scan)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeUsbTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeUsbTest.cpp LIBS krlog)
  target_compile_definitions(KrProbeUsbTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeUsbTest krprobe)
endif()
