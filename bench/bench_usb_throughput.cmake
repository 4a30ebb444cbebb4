# USB transport throughput: bulk reads of 100 faces of 8 MiB through the simulated scanner.
add_executable(bench_usb_throughput ${CMAKE_CURRENT_LIST_DIR}/bench_usb_throughput.cpp)
target_link_libraries(bench_usb_throughput PRIVATE krusbdriver krdevctl_standalone_scan krlog Threads::Threads)
set_target_properties(bench_usb_throughput PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_usb_throughput kr-scanner-sim)
