target_link_libraries(krprobe PRIVATE kr_ui_hub kr_common kr_common_core KrSvcOCRFrmwk kr_bundle_core)
# The engine check opens the staged engine library (Contents/Lib).
add_dependencies(krprobe ReadEngine)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeOcrWinTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeOcrWinTest.cpp)
  target_compile_definitions(KrProbeOcrWinTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeOcrWinTest krprobe)
endif()
