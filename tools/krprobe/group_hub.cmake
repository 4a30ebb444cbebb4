# krprobe hub: the user-interface hub over the manager's scan controller (first stage only).
target_link_libraries(krprobe PRIVATE kr_ui_hub kr_scan_controller kr_startup_globals kr_bundle_core kr_bundle_qt)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeHubTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeHubTest.cpp
    LIBS kr_test_support kr_config kr_bundle_core)
  target_compile_definitions(KrProbeHubTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeHubTest krprobe)
endif()
