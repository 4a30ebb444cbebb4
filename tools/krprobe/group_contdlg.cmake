# krprobe contdlg: the partner continue-scan dialog over the probe scan controller.
target_link_libraries(krprobe PRIVATE kr_ui_hub krdevctl kr_bundle_core)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeContDlgTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeContDlgTest.cpp LIBS kr_test_support)
  target_compile_definitions(KrProbeContDlgTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeContDlgTest krprobe)
endif()
