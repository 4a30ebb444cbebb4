# Monitor bridge under load: four posting threads, sender wait, delivery lag, main-thread ticks.
add_executable(bench_monitor_bridge ${CMAKE_CURRENT_LIST_DIR}/bench_monitor_bridge.cpp)
target_link_libraries(bench_monitor_bridge PRIVATE kr_monitor_bridge kr_process krdevctl_errors Threads::Threads)
set_target_properties(bench_monitor_bridge PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
