# Scan and transfer threads: 100 scripted sheets, a 20 ms feed and a 50 ms image step.
# Needs the scripted scanner model of the device controller's tests.
if(TARGET krdevctl_scripted)
  add_executable(bench_scan_threads ${CMAKE_CURRENT_LIST_DIR}/bench_scan_threads.cpp)
  target_include_directories(bench_scan_threads PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_scan_threads PRIVATE krdevctl_scripted krdevctl krdevctl_standalone_scan kr_tempfile krlog Threads::Threads)
  set_target_properties(bench_scan_threads PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
