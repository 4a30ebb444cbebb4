target_link_libraries(krprobe PRIVATE kr_alert kr_ui_hub kr_messages kr_process)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeAlertTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeAlertTest.cpp LIBS kr_test_support)
  target_compile_definitions(KrProbeAlertTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeAlertTest krprobe kr_manager kr_outside_standin)
endif()
