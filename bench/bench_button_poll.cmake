# The idle manager's button poll: CPU per minute of a scan controller polling
# the simulated scanner, and the press-to-'sclk' latency.
add_executable(bench_button_poll ${CMAKE_CURRENT_LIST_DIR}/bench_button_poll.cpp)
target_include_directories(bench_button_poll PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(bench_button_poll PRIVATE KR_BENCH_MANAGER_APP="${KR_MANAGER_APP}")
target_link_libraries(bench_button_poll PRIVATE kr_scan_controller kr_ui_controller kr_monitor_bridge kr_app_globals
  kr_bundle_core krlog Qt6::Core Threads::Threads)
set_target_properties(bench_button_poll PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_button_poll kr-scanner-sim kr_gamma_tables kr_device_profiles)
