# krprobe netsetup info|enable|request: the scanner's network-setup protocol
# over USB, through the scan controller (info, enable) and through the
# edition's own controller (request).
target_link_libraries(krprobe PRIVATE kr_scan_controller kr_startup_globals kr_bundle_core kr_bundle_qt krdevctl
  krdevctl_standalone_scan krusbdriver kr_usb_ids kr_scan_iface kr_netsetup)
target_compile_definitions(krprobe PRIVATE KR_PROBE_NETSETUP_MANAGER_APP="${KR_MANAGER_APP}")
add_dependencies(krprobe kr_device_profiles kr_gamma_tables)

# Against the simulated scanner of the edition's model.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeNetSetupTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeNetSetupTest.cpp
    LIBS krusb_sim_support kr_test_support kr_netsetup)
  target_compile_definitions(KrProbeNetSetupTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeNetSetupTest krprobe kr-scanner-sim)
endif()
