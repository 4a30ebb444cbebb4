target_link_libraries(krprobe PRIVATE kr_wifi)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeWiFiTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeWiFiTest.cpp LIBS kr_wifi_fake_nm)
  target_compile_definitions(KrProbeWiFiTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeWiFiTest krprobe)
endif()
