# krprobe scanerr: the hub's device-code conversion and the delivery-result mapping.
target_link_libraries(krprobe PRIVATE kr_ui_hub kr_config)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeScanErrTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScanErrTest.cpp
    LIBS kr_test_support)
  target_compile_definitions(KrProbeScanErrTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeScanErrTest krprobe)
endif()
