# config pagesizes and config main: their code is compiled by the group glob
# and linked with the config group's libraries.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeConfigPagesTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeConfigPagesTest.cpp
    LIBS kr_config kr_ui_controller kr_prefs kr_plist_qt kr_bundle_core kr_folders kr_app_globals krlog kr_test_support)
  target_compile_definitions(KrProbeConfigPagesTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeConfigPagesTest krprobe)
endif()
