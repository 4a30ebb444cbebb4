# The duplex image-data loop: one 64 MiB duplex page (two faces of 32 MiB of
# rendered text pages) through the simulated scanner and the loop, unlimited
# and paced at USB 2.0 rate. Needs the page maker of the device controller's tests.
if(TARGET krdevctl_page_maker)
  add_executable(bench_duplex_read ${CMAKE_CURRENT_LIST_DIR}/bench_duplex_read.cpp)
  target_include_directories(bench_duplex_read PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_duplex_read PRIVATE krdevctl krdevctl_page_maker krusbdriver krdevctl_standalone_scan
    kr_usb_ids krlog Threads::Threads)
  set_target_properties(bench_duplex_read PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_duplex_read kr-scanner-sim)
endif()
