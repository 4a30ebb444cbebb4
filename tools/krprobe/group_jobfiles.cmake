# krprobe jobfiles: the serial renaming and the rename panel's renaming of a
# job's output files (the scan controller with the configuration open).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(krprobe PRIVATE kr_scan_controller kr_config kr_localized kr_app_globals kr_bundle_core
  Qt6::Widgets)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeJobFilesTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeJobFilesTest.cpp
    LIBS kr_test_support)
  target_compile_definitions(KrProbeJobFilesTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeJobFilesTest krprobe)
endif()
