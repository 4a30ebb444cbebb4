# The plug-in's note-export writer is a static library whose process-wide
# layers (clock, launch, log) a host provides: krprobe links them itself.
target_link_libraries(krprobe PRIVATE kr_plugin_export kr_plugin_host_libs kr_clock kr_launch)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbePluginExportTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbePluginExportTest.cpp
    LIBS kr_plugin_export kr_plugin_host_libs kr_clock kr_launch)
  target_include_directories(KrProbePluginExportTest PRIVATE ${CMAKE_SOURCE_DIR}/plugin/export/tests)
  target_compile_definitions(KrProbePluginExportTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbePluginExportTest krprobe)
endif()
