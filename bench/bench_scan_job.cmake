# The manager's whole scan job: 50 duplex sheets of rendered text through the
# simulated scanner, the real scan controller and page pipeline, JPEG output;
# wall time and resident memory. Uses krprobe's scan-job harness.
if(TARGET kr_scanjob_harness)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(bench_scan_job ${CMAKE_CURRENT_LIST_DIR}/bench_scan_job.cpp)
  target_include_directories(bench_scan_job PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(bench_scan_job PRIVATE KR_BENCH_MANAGER_APP="${KR_MANAGER_APP}")
  target_link_libraries(bench_scan_job PRIVATE kr_scanjob_harness kr_bundle_core krlog Qt6::Widgets)
  set_target_properties(bench_scan_job PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_scan_job kr-scanner-sim kr_device_profiles kr_gamma_tables)
endif()
