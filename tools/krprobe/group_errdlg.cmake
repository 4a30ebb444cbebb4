# krprobe errdlg: the partner error dialog's keys, texts and answers.
target_link_libraries(krprobe PRIVATE kr_ui_hub kr_bundle_core)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeErrDlgTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeErrDlgTest.cpp
    LIBS kr_test_support kr_bundle_core)
  target_compile_definitions(KrProbeErrDlgTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeErrDlgTest krprobe)
endif()
