# krprobe scan watch and device: the scan controller with a printing hub;
# props and papersize: its job settings from the partner settings and the configuration.
target_link_libraries(krprobe PRIVATE kr_scan_controller kr_startup_globals kr_monitor_bridge kr_notification
  kr_bundle_core kr_bundle_qt kr_partner_profiles kr_config)
target_compile_definitions(krprobe PRIVATE KR_PROBE_SCAN_MANAGER_APP="${KR_MANAGER_APP}")
add_dependencies(krprobe kr_device_profiles kr_gamma_tables)

# Against the simulated scanner of the edition's model.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeScanTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScanTest.cpp
    LIBS krusb_sim_support kr_test_support kr_scan_test_support kr_prefs)
  target_compile_definitions(KrProbeScanTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeScanTest krprobe kr-scanner-sim)
endif()
