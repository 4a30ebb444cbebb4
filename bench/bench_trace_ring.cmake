# Trace ring under contention: eight writers, maximum writer wait and drops.
add_executable(bench_trace_ring ${CMAKE_CURRENT_LIST_DIR}/bench_trace_ring.cpp)
target_link_libraries(bench_trace_ring PRIVATE krlog Threads::Threads)
set_target_properties(bench_trace_ring PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
