# The manager's whole scan job over the network: 10 duplex sheets (20 pages)
# of rendered text through the simulator's network personality on loopback,
# the real scan controller, network controller and page pipeline, JPEG
# output; wall time and peak resident memory. Uses krprobe's scan-job harness.
if(TARGET kr_scanjob_harness)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(bench_network_scan ${CMAKE_CURRENT_LIST_DIR}/bench_network_scan.cpp)
  target_include_directories(bench_network_scan PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(bench_network_scan PRIVATE KR_BENCH_MANAGER_APP="${KR_MANAGER_APP}")
  target_link_libraries(bench_network_scan PRIVATE kr_scanjob_harness kr_scan_controller krdevctl kr_folders
    kr_bundle_core krlog Qt6::Widgets)
  set_target_properties(bench_network_scan PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_network_scan kr-scanner-sim kr_device_profiles kr_gamma_tables)
endif()
