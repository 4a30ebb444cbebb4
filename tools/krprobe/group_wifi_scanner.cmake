# `wifi search` and `wifi reserve` (group_wifi_scanner.cpp): the network
# scanners through the PC Wi-Fi framework, with the keychain item's password.
target_link_libraries(krprobe PRIVATE KrSvcPCWIFIFrmwk kr_wifi_password kr_hostid)

# Against the simulated scanner's network personality on loopback.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeWifiScannerTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeWifiScannerTest.cpp
    LIBS kr_test_support kr_test_keyring kr_wifi_password kr_folders krusb_sim_support)
  target_compile_definitions(KrProbeWifiScannerTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeWifiScannerTest krprobe kr-scanner-sim)
endif()
