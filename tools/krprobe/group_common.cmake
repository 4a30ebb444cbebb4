target_link_libraries(krprobe PRIVATE kr_common kr_launch kr_messages kr_archive kr_process kr_bundle_core)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeCommonFindExtTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeCommonFindExtTest.cpp
    LIBS kr_common kr_launch)
  target_compile_definitions(KrProbeCommonFindExtTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeCommonFindExtTest krprobe)
endif()
