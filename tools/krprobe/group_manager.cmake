target_link_libraries(krprobe PRIVATE kr_messages kr_process)
# The diagnostic events' codes and keys (KRShellDiag.h, KRAlertAnswer.h; headers only here).
target_include_directories(krprobe PRIVATE ${CMAKE_SOURCE_DIR}/KRMonitor/src/app)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeManagerTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeManagerTest.cpp
    LIBS kr_process kr_localized kr_bundle_core Qt6::Gui)
  target_compile_definitions(KrProbeManagerTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  # The probe runs against the staged manager with its plug-in.
  add_dependencies(KrProbeManagerTest krprobe kr_manager KorrivanMavlorinEdition)
endif()
